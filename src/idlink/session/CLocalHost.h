#pragma once

#include "idlink/session/Body.h"
#include "idlink/session/Crypto.h"
#include "idlink/session/Host.h"

namespace Qiv::IdLink {

// This host as others see it: its identity, its addresses, and what the servers' answers tell of its NAT.
class CLocalHost {
public:
    // `macText` replaces the interface's MAC in the identity, unless it is empty.
    void UpdateLocalNetworkInfo(Interfaces interfaces, const std::string& macText);

    RandomId NextRandomId();
    uint16_t InstanceId() const { return m_instanceId; }
    // Nothing on a host without an interface.
    std::optional<Mac> InterfaceMac() const;
    LanAddresses Lan(uint16_t port) const;

    // A server has seen this host at `address`.
    void OnSeenAs(Address address);
    // Only notes the address, and draws no conclusion about the NAT.
    void NoteWanAddress(Address address);
    // A server that was never written to has got through.
    void OnReachedUnasked();
    void SwitchToTcp();
    void ForgetNat();

    int NatType() const { return m_natType; }
    bool UsesTcp() const { return m_usesTcp; }
    bool HasUdpAnswer() const { return m_hasUdpAnswer; }
    // Newest first.
    const WanAddresses& Wan() const { return m_wan; }
    // Bit 0: the port of that address has changed behind a NAT that changes ports.
    const WanFlags& WanPortFlags() const { return m_wanFlags; }

private:
    Interfaces m_interfaces;
    uint16_t m_identityHigh = 0;
    uint32_t m_identityLow = 0;
    uint32_t m_connectCounter = GenShortRandomID();
    uint16_t m_instanceId = GenShortRandomID();

    int m_natType = 0;
    uint16_t m_previousPort = 0;
    bool m_isOpen = false;
    bool m_usesTcp = false;
    bool m_hasUdpAnswer = false;
    WanAddresses m_wan{};
    WanFlags m_wanFlags{};
};

} // namespace Qiv::IdLink
