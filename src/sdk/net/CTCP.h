#pragma once

#include "sdk/net/CQuitFlag.h"
#include "sdk/net/I_Sock.h"
#include "sdk/net/TinyDNSResolver.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace QivSdk {

// An IPv4 TCP connection. Any thread may close it: that wakes the waits on it, and the descriptor's number is not
// given back to the system before they have left.
class CTCP : public I_Sock {
public:
    CTCP();
    ~CTCP() override;

    int Init() override { return 0; }
    // Opens a descriptor above 2, in place of any that the socket held.
    int CreateSocket() override;
    // QIV_TRUE: non-blocking, a 64 KiB receive buffer, and no delay on small sends.
    int SetOption(QIV_BOOL on) override;
    int CloseSocket() override;

    // An attempt lasts about 30 s at most, and one that is ended by that limit closes the socket.
    int Connect(char* host, uint16_t port, uint64_t ticks) override;

    // -1 is the system's failure to transfer. A reset connection never raises SIGPIPE.
    int RecvSome(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop) override;
    int SendSome(std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop) override;

    // Also ends name resolution, until the next CreateSocket.
    int UserQuit() override;
    int ResetUserQuit() override;

    int GetP2PMode(Protocol::p2pMode* /*mode*/) override { return 0; }
    // -1 when closed.
    int GetFd() override;
    int GetConnectType() override { return kConnectTypeTcp; }
    int* GetConnectionErrorCode() override { return m_errorCodes.data(); }
    void* GetDelegate() override { return m_delegate; }
    void SetDelegate(void* delegate) override { m_delegate = delegate; }

protected:
    // For subclasses that keep the descriptor of a failed attempt: creates and sets up one only when there is none.
    int CreateSocketOnce();

private:
    struct Descriptor;

    std::shared_ptr<Descriptor> Current() const;
    void Replace(std::shared_ptr<Descriptor> descriptor);
    int AwaitConnection(int fd, Qiv::Deadline deadline, const std::stop_token& quit, const std::string& peer);

    mutable std::mutex m_mutex; // Guards m_sock.
    std::shared_ptr<Descriptor> m_sock;
    CQuitFlag m_userQuit;
    TinyDNSResolver m_resolver;
    std::array<int, kConnectionErrorCodes> m_errorCodes;
    std::atomic<void*> m_delegate = nullptr;
};

} // namespace QivSdk
