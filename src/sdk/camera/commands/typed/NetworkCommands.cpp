// How a camera sits on the network, and how it is found from outside.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kPortsReply = Fields(
    Int("webPort", &PortInfo::webPort),
    Int("httpsPort", &PortInfo::httpsPort),
    Int("mediaPort", &PortInfo::mediaPort),
    Int("onvifPort", &PortInfo::onvifPort),
    Int("rtspPort", &PortInfo::rtspPort));

constexpr auto kPortsRequest = Fields(
    Int("webPort", &PortInfo::webPort),
    Int("mediaPort", &PortInfo::mediaPort),
    Int("httpsPort", &PortInfo::httpsPort),
    Int("onvifPort", &PortInfo::onvifPort),
    Int("rtspPort", &PortInfo::rtspPort));

constexpr auto kAddresses = Fields(
    Int("isDHCP", &IpInfo::isDHCP),
    Text("ip", &IpInfo::ip),
    Text("gate", &IpInfo::gate),
    Text("mask", &IpInfo::mask),
    Text("dns1", &IpInfo::dns1),
    Text("dns2", &IpInfo::dns2));

constexpr auto kNetMode = Int("netModeChange", &ChangeNetMode::netModeChange);

constexpr auto kPppoe = Fields(
    Int("isEnable", &PPPoEConfig::isEnable),
    Text("userName", &PPPoEConfig::userName),
    Text("password", &PPPoEConfig::password));

constexpr auto kUpnp = Int("isEnable", &UPnPConfig::isEnable);

constexpr auto kDdnsRequest = Fields(
    Int("isEnable", &DDNSConfig::isEnable),
    Text("hostName", &DDNSConfig::hostName),
    Int("ddnsServer", &DDNSConfig::ddnsServer),
    Text("user", &DDNSConfig::user),
    Text("password", &DDNSConfig::password));

constexpr auto kDdnsReply = Fields(
    kDdnsRequest,
    Text("factoryDDNS", &DDNSConfig::factoryDDNS));

constexpr auto kP2pSwitch = Int("enable", &P2PEnable::enable);

constexpr auto kP2pPort = Int("port", &P2PPort::port);

constexpr auto kP2pIdentity = Text("uid", &P2PInfo::uid);
// clang-format on

} // namespace

int CTypedCommands::GetPortInfo(int timeout, PortInfo* ports)
{
    return Cgi("getPortInfo", kLogRefusal).Read(kPortsReply, ports).Run(timeout);
}

int CTypedCommands::SetPortInfo(int timeout, const PortInfo* ports)
{
    return Cgi("setPortInfo", kLogRefusal).Send(kPortsRequest, ports).Run(timeout);
}

int CTypedCommands::GetIpInfo(int timeout, IpInfo* info)
{
    return Cgi("getIPInfo", kLogRefusal).Read(kAddresses, info).Run(timeout);
}

int CTypedCommands::SetIpInfo(int timeout, const IpInfo* info)
{
    return Cgi("setIpInfo", kLogRefusal).Send(kAddresses, info).Run(timeout);
}

int CTypedCommands::ChangeNetMode(int timeout, const ::ChangeNetMode* mode)
{
    return Cgi("changeNetMode", kLogRefusal).Send(kNetMode, mode).Run(timeout);
}

int CTypedCommands::GetPPPoEConfig(int timeout, PPPoEConfig* config)
{
    return Cgi("getPPPoEConfig", kLogRefusal).Read(kPppoe, config).Run(timeout);
}

int CTypedCommands::SetPPPoEConfig(int timeout, const PPPoEConfig* config)
{
    return Cgi("setPPPoEConfig", kLogRefusal).Send(kPppoe, config).Run(timeout);
}

// ---- UPnP and dynamic DNS

int CTypedCommands::GetUPnPConfig(int timeout, UPnPConfig* config)
{
    return Cgi("getUPnPConfig", kLogRefusal).Read(kUpnp, config).Run(timeout);
}

int CTypedCommands::SetUPnPConfig(int timeout, const UPnPConfig* config)
{
    return Cgi("setUPnPConfig", kLogRefusal).Send(kUpnp, config).Run(timeout);
}

int CTypedCommands::GetDDNSConfig(int timeout, DDNSConfig* config)
{
    return Cgi("getDDNSConfig", kLogRefusalAsIRet).Read(kDdnsReply, config).Run(timeout);
}

int CTypedCommands::SetDDNSConfig(int timeout, const DDNSConfig* config)
{
    return Cgi("setDDNSConfig", kLogRefusalAsIRet).Send(kDdnsRequest, config).Run(timeout);
}

// ---- The camera's P2P service

int CTypedCommands::GetP2PEnable(int timeout, P2PEnable* enable)
{
    return Cgi("getP2PEnable", kLogRefusal).Read(kP2pSwitch, enable).Run(timeout);
}

int CTypedCommands::SetP2PEnable(int timeout, const P2PEnable* enable)
{
    return Cgi("setP2PEnable", kLogRefusalAsIRet).Send(kP2pSwitch, enable).Run(timeout);
}

int CTypedCommands::GetP2PPort(int timeout, P2PPort* port)
{
    return Cgi("getP2PPort", kLogRefusalAsIRet).Read(kP2pPort, port).Run(timeout);
}

int CTypedCommands::SetP2PPort(int timeout, const P2PPort* port)
{
    return Cgi("setP2PPort", kLogRefusalAsIRet).Send(kP2pPort, port).Run(timeout);
}

int CTypedCommands::GetP2PInfo(int timeout, P2PInfo* info)
{
    return Cgi("getP2PInfo", kLogRefusal).Read(kP2pIdentity, info).Run(timeout);
}

} // namespace QivSdk
