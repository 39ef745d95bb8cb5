#pragma once

#include "base/CCondition.h"
#include "sdk/net/CQuitFlag.h"
#include "sdk/net/I_Sock.h"

#include <array>
#include <atomic>

namespace QivSdk {

// One IDLINK session to a device, with its control and its media RDT channel. Results are socket results.
// One thread connects and creates channels; any thread may send, receive, quit and close meanwhile.
class CMutilIdLink {
public:
    // In place of a session id or an RDT id.
    static constexpr int kNone = -10000;

    CMutilIdLink() = default;
    CMutilIdLink(const CMutilIdLink&) = delete;
    CMutilIdLink& operator=(const CMutilIdLink&) = delete;
    ~CMutilIdLink() { _closesocket(); }

    // These three block. _connect first closes any earlier session.
    int _connect(const char* uid);
    int _createChannel(int timeoutMs);
    int _createChannel2Only(int timeoutMs, int* id);
    // The RDT id of the control channel (0) or the media channel. It is negative while there is no channel.
    const std::atomic<int>* _getChannel(int selector) const { return selector == 0 ? &m_rdt1 : &m_Rdt2; }

    // Takes all of the bytes, or none and gives 0 while the channel has too many waiting.
    int _send(int id, const char* buffer, int length, int timeout = 0);
    // Gives 0 when nothing arrives within 100 ms.
    int _recv(int id, char* buffer, int capacity, int timeout = 0);
    // The same two, waiting as I_Sock's do.
    int SendSome(int id, std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop);
    int RecvSome(int id, std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop);

    // Ends a running connect or creation, and refuses later ones until _resetUserQuit.
    void UserQuit();
    int _resetUserQuit();
    int _connectQuit();
    // Aborts both channels, or breaks off their creation.
    int _releaseChannel();
    int _closeRDT(int id);
    // Also ends a running connect, and waits for it.
    int _closesocket();

    int _getP2PMode(Protocol::p2pMode* mode);
    // kConnectionErrorCodes codes of the library. The caller reads and clears them through std::atomic_ref.
    int* _getIdLinkConnectionErrCode() { return m_iErrorCode.data(); }
    void _recordErrorCode(int code);

    // Steps of a socket's life for which a session has nothing to do.
    static int _createsocket() { return 0; }
    static int _setsocketsomeopt() { return _SOCKET_OK; }
    static int _initChannel(int& id) { return id = kNone; }

private:
    // These need m_mutex.
    int SessionId() const;
    bool Owns(int id) const { return id >= 0 && (id == m_rdt1 || id == m_Rdt2); }
    void StopConnect();
    void ReleaseChannels();
    void CloseSession();
    int CreateRdt(std::unique_lock<std::mutex>& lock, std::atomic<int>& id, int timeoutMs);
    int Read(int id, std::span<uint8_t> buffer);

    // Held for every call that takes an RDT id and does not wait, as an aborted id may at once be another session's.
    std::mutex m_mutex;
    Qiv::CCondition m_changed;
    int mSID = kNone;
    int mTmpSID = kNone; // Reserved for the connect that is running.
    unsigned m_run = 0;  // Of the library, when the session was reserved.
    bool m_bConnecting = false;
    bool m_userQuitConnect = false;
    CQuitFlag m_creationQuit;
    // After a failed creation, the library's result.
    std::atomic<int> m_rdt1 = kNone;
    std::atomic<int> m_Rdt2 = kNone;
    std::array<int, kConnectionErrorCodes> m_iErrorCode{};
};

} // namespace QivSdk
