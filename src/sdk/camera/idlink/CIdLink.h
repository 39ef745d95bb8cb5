#pragma once

#include "sdk/camera/idlink/CMutilIdLink.h"

#include <memory>

namespace QivSdk {

// The socket over one RDT channel of a shared IDLINK session. The owner socket connects the session to the UID that
// it is given as host, opens both channels and uses the control channel; the other picks up the media channel.
class CIdLink final : public I_Sock {
public:
    CIdLink(std::shared_ptr<CMutilIdLink> session, QIV_BOOL isOwner) : m_session(std::move(session)), m_bOwner(isOwner)
    {}

    // While set, whatever would use the library fails at once with _SOCKET_REINIT.
    static void SetReInitIdLink(QIV_BOOL isSet) { m_bIdLinkReInit = isSet; }
    // With that flag set: the owner closes the session, and either socket waits until no call is running on it.
    void WaitQuitState();
    const std::shared_ptr<CMutilIdLink>& GetMutiIdLink() const { return m_session; }

    int Init() override { return 0; }
    int CreateSocket() override { return 0; }
    int SetOption(QIV_BOOL /*on*/) override { return 0; }
    // 0 on success.
    int CloseSocket() override;
    int Connect(char* host, uint16_t port, uint64_t ticks) override;
    int RecvSome(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop) override;
    int SendSome(std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop) override;
    // Does not wait for room.
    int Send(const void* data, size_t length, int flags = 0, sockaddr_in* to = nullptr) override;
    int UserQuit() override;
    int ResetUserQuit() override;
    int GetP2PMode(Protocol::p2pMode* mode) override;
    int GetFd() override;
    int GetConnectType() override { return kConnectTypeRdt; }
    int* GetConnectionErrorCode() override { return m_session ? m_session->_getIdLinkConnectionErrCode() : nullptr; }
    void* GetDelegate() override { return nullptr; }
    void SetDelegate(void* /*delegate*/) override {}

private:
    // The number of calls that are running in one entry point.
    using FunState = int;
    class CAutoState;

    // Runs `call` as an entry point counted in `state`, unless the library is being restarted.
    template <class Call>
    int Guarded(FunState& state, Call call);
    int OpenSession(const char* uid);
    void WaitQuit(const FunState& state);

    static inline std::atomic<bool> m_bIdLinkReInit = false;

    const std::shared_ptr<CMutilIdLink> m_session;
    const bool m_bOwner;
    std::atomic<bool> m_bHasChannel = false;

    std::mutex m_mutex; // For the counts.
    Qiv::CCondition m_left;
    FunState m_funReadState = 0;
    FunState m_funWriteState = 0;
    FunState m_funCloseChnState = 0;
    FunState m_funConnectState = 0;
    FunState m_funQuitState = 0;
    FunState m_funModeState = 0;
};

} // namespace QivSdk
