// The steps that all users of IPv4 sockets share. A failure leaves its reason in errno.
#pragma once

#include "base/CFd.h"

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Qiv::Net {

// Both numbers are in host byte order.
sockaddr_in MakeAddress(in_addr_t ip, uint16_t port);
// A dotted address, or the first one that the system's resolver finds for a name. It cannot be cancelled.
std::optional<sockaddr_in> LookUp(const char* host, uint16_t port);

// A socket that does not block and that child processes do not inherit.
CFd OpenSocket(int type);
// Switches a boolean socket option on.
bool Enable(int fd, int level, int option);
bool Bind(int fd, const sockaddr_in& address);

// 0 when connected at once, EINPROGRESS while the attempt runs, or the error that has ended it. Only an attempt that
// runs may be waited for: after one that failed outright, Linux reports the socket as writable with no error.
int StartConnect(int fd, const sockaddr_in& address);
// How the attempt has ended, once the socket is writable: 0 or the error.
int PendingError(int fd);

struct Endpoint {
    std::string address; // Dotted.
    uint16_t port = 0;
};

// The two ends of a connection.
std::optional<Endpoint> LocalEnd(int fd);
std::optional<Endpoint> PeerEnd(int fd);

} // namespace Qiv::Net
