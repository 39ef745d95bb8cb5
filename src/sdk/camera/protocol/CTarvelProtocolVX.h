#pragma once

#include "sdk/camera/protocol/CTarvelProtocolIdLink.h"
#include "sdk/camera/protocol/CVxTunnel.h"

namespace QivSdk::Protocol {

// A camera reached through the SDK's own P2P transport. Unless it is heard on the LAN, each session begins by opening a
// tunnel, through which both connections and all HTTP requests then go.
class CTarvelProtocolVX final : public CTarvelProtocolIdLink {
public:
    static constexpr char kUidMarker = 'V';

    // `wholeUid` is the UID before the record's copy was cut.
    CTarvelProtocolVX(CSharedUsrInfo& usrInfo, std::shared_ptr<I_Sock> control, std::shared_ptr<I_Sock> media,
                      std::string_view wholeUid);
    ~CTarvelProtocolVX() override { StopWork(); }

    void QuitP2P() override { RequestStop(); }
    int GetConnectType() const override { return 1; }
    int GetInfo4APP(_INFO_4_APP_* info) override;

    // Starts a detection against a STUN server. From its end on, GetInfo4APP gives the result for every camera.
    static void NatTypeDetect(const char* server);

private:
    void CheckLanState(const std::stop_token& stop) override;
    void GetSWFlag(const std::stop_token& stop) override { ChooseRoadOverHttp(stop); }
    bool MediaEncrypt() override { return CTarvelProtocol::MediaEncrypt(); }

    std::string DispatchServers() const;
    void ForgetTunnelAddress();

    const char m_area;
    CVxTunnel m_tunnel;
};

} // namespace QivSdk::Protocol
