#pragma once

#include "sdk/camera/protocol/CTarvelProtocolIdLink.h"

namespace QivSdk::Protocol {

// A camera reached directly over TCP. Its commands go over HTTP, unless it announces encryption: then in frames.
class CTarvelProtocolEncrypt final : public CTarvelProtocolIdLink {
public:
    using CTarvelProtocolIdLink::CTarvelProtocolIdLink;
    ~CTarvelProtocolEncrypt() override { StopWork(); }

    int GetConnectType() const override { return 1; }
    int GetInfo4APP(_INFO_4_APP_* info) override { return CTarvelProtocol::GetInfo4APP(info); }

private:
    void CheckLanState(const std::stop_token& stop) override { CTarvelProtocol::CheckLanState(stop); }
    void GetSWFlag(const std::stop_token& stop) override { ChooseRoadOverHttp(stop); }
    bool MediaEncrypt() override { return CTarvelProtocol::MediaEncrypt(); }
    bool GetInitInfo() override { return CTarvelProtocol::GetInitInfo(); }
};

} // namespace QivSdk::Protocol
