#pragma once

#include "sdk/camera/protocol/CTarvelProtocol.h"

namespace QivSdk::Protocol {

// The protocol for sockets that may reach the camera without HTTP. Commands and snapshots can travel in frames, and
// over P2P the two probes of the login do too. It is the class of the IDLINK road, and the base of the other two.
class CTarvelProtocolIdLink : public CTarvelProtocol {
public:
    using CTarvelProtocol::CTarvelProtocol;
    ~CTarvelProtocolIdLink() override;

    int GetConnectType() const override { return 0; }
    int GetInfo4APP(_INFO_4_APP_* info) override;
    int GetP2PMode(p2pMode* mode) override;
    int SendCgi(CgiRoad road, std::string_view command, int timeout, std::string& reply) override;

protected:
    // Takes plain TCP while the LAN search hears the camera, and the sockets given at construction while it does not.
    void CheckLanState(const std::stop_token& stop) override;
    void GetSWFlag(const std::stop_token& stop) override;
    bool MediaEncrypt() override;
    bool GetInitInfo() override;
    int ParseSnapPic(Qiv::ByteView payload) override;
    bool HasHttpAddress() const override;

    // Asks over HTTP whether the camera encrypts. If it does, commands go in frames; if not, over HTTP.
    void ChooseRoadOverHttp(const std::stop_token& stop);

    // False while the session runs over plain TCP on the LAN.
    std::atomic<bool> b_IsP2pconnectType = true;

private:
    void TakeLanAddress(const QIVDISCOVERY_NODE& node);
    void ReturnToP2p();
    bool ReUseCtrlEncrypt();
    std::string AwaitProbeAnswer();
};

} // namespace QivSdk::Protocol
