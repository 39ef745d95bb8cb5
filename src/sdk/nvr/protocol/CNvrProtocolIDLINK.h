#pragma once

#include "sdk/nvr/protocol/CNvrProtocol.h"
#include "sdk/nvr/proxy/CP2PProxy.h"

namespace QivSdk::Protocol {

// The session with a recorder that is known by its UID: through the local RDT proxy, or directly while it is on the
// LAN. The road is chosen anew for each control connection.
class CNvrProtocolIDLINK : public CNvrProtocol {
public:
    // Cuts the record's UID to the recorder's name.
    CNvrProtocolIDLINK(CSharedUsrInfo& usr, NvrNotify notify, void* user);
    ~CNvrProtocolIDLINK() override { CNvrProtocol::StopWork(); }

    void StopWork() override;
    int GetRdtState(RDT_STATE* control, RDT_STATE* media) override { return m_proxy.QueryRdtState(control, media); }

    // Through the proxy this also drops the media channel, with all that is queued on it, and the live streams
    // reconnect. Always 0.
    int ClosePlayBack(std::optional<uint8_t> key) override;

protected:
    // With `reuse`, a proxy that runs is left as it is.
    int CheckLanState(const std::stop_token& stop, bool reuse) override;
    int SendMagic(tagSockDelegate& socket) override;

    void SetRoad(QIVIPC_CONNECTTION_TYPE road, NvrConnectType type);

private:
    bool IsOnP2pRoad() const { return m_usr.Get().connectType == QIVCNTYPE_P2P; }
    int LeaveProxy(NvrConnectType type);

    CP2PProxy m_proxy{MakeIdLinkSession()};
};

} // namespace QivSdk::Protocol
