#pragma once

#include "base/Bytes.h"
#include "base/Clock.h"

#include <memory>
#include <stop_token>
#include <string>

namespace QivSdk {

// What the local proxy needs of an IDLINK session with a recorder. The operations that set up return _SOCKET_OK or
// another socket result; one thread at a time calls them. Send and Recv may run beside them and each other.
class IRdtSession {
public:
    virtual ~IRdtSession() = default;

    virtual int Connect(const std::string& uid, const std::stop_token& stop) = 0;
    virtual int CreateChannels(int& controlRdt, int& mediaRdt, const std::stop_token& stop) = 0;
    virtual int CreateMediaChannel(int& mediaRdt, const std::stop_token& stop) = 0;
    virtual void CloseChannel(int rdt) = 0;
    virtual void Close() = 0;

    // Queues all of `data` and returns its length, or 0 while the queue is full. Negative on failure.
    virtual int Send(int rdt, Qiv::ByteView data) = 0;
    // The number of bytes, which may be 0 even before the deadline. Negative on failure, and perhaps on the stop.
    virtual int Recv(int rdt, std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop) = 0;
};

// The one over the IDLINK library.
std::unique_ptr<IRdtSession> MakeIdLinkSession();

} // namespace QivSdk
