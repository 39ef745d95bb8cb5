#pragma once

#include "base/CQivLog.h"
#include "sdk/camera/protocol/CVxTunnel.h"
#include "sdk/nvr/protocol/CNvrProtocolIDLINK.h"

namespace QivSdk::Protocol {

// The session with a recorder whose UID marks it for the P2P transport: through a tunnel that carries the connections
// unchanged, or directly while it is on the LAN. The tunnel is built anew for each control connection.
class CNvrProtocolVX final : public CNvrProtocolIDLINK {
public:
    CNvrProtocolVX(CSharedUsrInfo& usr, NvrNotify notify, void* user)
        : CNvrProtocolVX(usr, notify, user, CVxTunnel::AreaOf(usr.Get().uid))
    {}
    ~CNvrProtocolVX() override;

    // Gives up building the tunnel, until the next StartWork.
    void QuitP2P() { EndControlThread(); }

    void StopWork() override { CNvrProtocol::StopWork(); }
    int GetRdtState(RDT_STATE* control, RDT_STATE* media) override { return CNvrProtocol::GetRdtState(control, media); }

private:
    CNvrProtocolVX(CSharedUsrInfo& usr, NvrNotify notify, void* user, char area)
        : CNvrProtocolIDLINK(usr, notify, user), m_area(area)
    {}

    int CheckLanState(const std::stop_token& stop, bool reuse) override;
    int SendMagic(tagSockDelegate& socket) override { return CNvrProtocol::SendMagic(socket); }

    const char m_area; // read before the UID was cut
    // A program that logs only errors learns why the recorder is out of reach.
    CVxTunnel m_tunnel{kLogError};
};

} // namespace QivSdk::Protocol
