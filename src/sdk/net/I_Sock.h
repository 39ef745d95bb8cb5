#pragma once

#include "base/Clock.h"
#include "qiv/camera.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>

struct sockaddr_in;

namespace QivSdk {

inline constexpr int _SOCKET_OK = -256;
inline constexpr int _SOCKET_IPERROR = -255;      // No usable address, or the attempt was refused or failed.
inline constexpr int _SOCKET_TIMEOUT = -254;      // The deadline passed.
inline constexpr int _SOCKET_SERVERCLOSED = -253; // The peer closed the connection.
inline constexpr int _SOCKET_USERQUIT = -252;     // The owner cancelled.
inline constexpr int _SOCKET_TIMEERR = -251;      // An RDT session or channel failed.
inline constexpr int _SOCKET_REINIT = -250;       // The P2P library is being restarted.
inline constexpr int _SOCKET_ERROR = -9;          // No descriptor, or the wait itself failed.

// What GetConnectType returns.
inline constexpr int kConnectTypeTcp = 0;
inline constexpr int kConnectTypeTls = 1;
inline constexpr int kConnectTypeRdt = 2;
inline constexpr int kConnectTypeVx = 4;

inline constexpr size_t kConnectionErrorCodes = 16;
inline constexpr size_t kLeastHostBuffer = 20;

namespace Protocol {

using ::p2pMode;

} // namespace Protocol

// A byte stream to a device, whatever carries it: CreateSocket, SetOption, Connect, transfers, CloseSocket, and again.
// One thread may receive while another sends.
class I_Sock {
public:
    I_Sock() = default;
    I_Sock(const I_Sock&) = delete;
    I_Sock& operator=(const I_Sock&) = delete;
    virtual ~I_Sock() = default;

    virtual int Init() = 0;
    // The descriptor or handle; negative on failure.
    virtual int CreateSocket() = 0;
    virtual int SetOption(QIV_BOOL on) = 0;
    virtual int CloseSocket() = 0;

    // _SOCKET_OK when connected. `host` needs kLeastHostBuffer bytes: a name is replaced by its address.
    virtual int Connect(char* host, uint16_t port, uint64_t ticks) = 0;

    // Connect on a copy of `host`, so that a stored name is resolved anew each time. A stop acts as UserQuit.
    int ConnectTo(std::string_view host, uint16_t port, uint64_t ticks, const std::stop_token& stop = {});

    // Waits until some bytes have moved, and returns their count. Otherwise 0 at the deadline, _SOCKET_USERQUIT on a
    // stop, or another negative result on failure. With a deadline in the past, moves what it can without waiting.
    virtual int RecvSome(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop) = 0;
    virtual int SendSome(std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop) = 0;

    // Moves every byte and returns _SOCKET_OK. Otherwise _SOCKET_TIMEOUT or a negative result as above, after which
    // the stream stands at an unknown place.
    int RecvAll(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop = {});
    int SendAll(std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop = {});

    // RecvSome and SendSome with a wait of 100 ms.
    virtual int Recv(void* buffer, size_t length, int flags = 0, sockaddr_in* from = nullptr);
    virtual int Send(const void* data, size_t length, int flags = 0, sockaddr_in* to = nullptr);

    // From any thread: ends a running Connect, and fails later ones until ResetUserQuit. Transfers are not affected.
    virtual int UserQuit() = 0;
    virtual int ResetUserQuit() = 0;

    virtual int GetP2PMode(Protocol::p2pMode* mode) = 0;
    virtual int GetFd() = 0;
    virtual int GetConnectType() = 0;
    // kConnectionErrorCodes codes, which the caller may read and clear.
    virtual int* GetConnectionErrorCode() = 0;

    // A pointer of the owner's, which the socket never uses.
    virtual void* GetDelegate() = 0;
    virtual void SetDelegate(void* delegate) = 0;
};

} // namespace QivSdk
