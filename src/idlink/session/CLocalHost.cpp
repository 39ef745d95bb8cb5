#include "idlink/session/CLocalHost.h"

#include "base/Text.h"
#include "idlink/session/ConnectRules.h"

namespace Qiv::IdLink {
namespace {

// Six pairs of hexadecimal digits with any one character between them.
Mac ParseMac(std::string_view text)
{
    Mac mac{};
    for (size_t i = 0; i < mac.size() && 3 * i < text.size(); ++i)
        mac[i] = ParseNumber<uint8_t>(text.substr(3 * i, 2), 16).value_or(0);
    return mac;
}

} // namespace

void CLocalHost::UpdateLocalNetworkInfo(Interfaces interfaces, const std::string& macText)
{
    m_interfaces = std::move(interfaces);
    if (!m_interfaces.addresses.empty()) {
        const Mac mac = macText.empty() ? m_interfaces.mac : ParseMac(macText);
        CByteReader reader(mac);
        m_identityHigh = reader.U16Be();
        m_identityLow = reader.U32Be();
    }
    if (m_identityLow == 0)
        m_identityLow = uint32_t{GenShortRandomID()} << 16 | GenShortRandomID();
    if (m_identityHigh == 0)
        m_identityHigh = GenShortRandomID();
}

RandomId CLocalHost::NextRandomId()
{
    return {(uint32_t{m_identityHigh} << 16) + m_connectCounter++, m_identityLow};
}

std::optional<Mac> CLocalHost::InterfaceMac() const
{
    return m_interfaces.addresses.empty() ? std::nullopt : std::optional(m_interfaces.mac);
}

LanAddresses CLocalHost::Lan(uint16_t port) const
{
    LanAddresses lan{};
    for (size_t i = 0; i < m_interfaces.addresses.size(); ++i)
        lan.at(i) = {m_interfaces.addresses[i].ip, port};
    return lan;
}

void CLocalHost::OnSeenAs(Address address)
{
    m_hasUdpAnswer = true;
    if (m_usesTcp) {
        m_natType = Nat::kTcpOnly;
    } else if (m_previousPort != 0) {
        if (address.port != m_previousPort || address.ip != m_wan.front().ip)
            m_natType = Nat::kChangesPort;
        else if (m_natType != Nat::kChangesPort && !(m_isOpen && m_natType != 0))
            m_natType = Nat::kKeepsPort;
    }
    m_previousPort = address.port;
    NoteWanAddress(address);
}

void CLocalHost::NoteWanAddress(Address address)
{
    for (size_t i = 0; i < m_wan.size() && m_wan[i].ip != 0; ++i) {
        if (m_wan[i] == address)
            return;
        if (m_wan[i].ip == address.ip && m_natType == Nat::kChangesPort) {
            m_wan[i] = address;
            m_wanFlags[i] |= 1;
            return;
        }
    }
    std::shift_right(m_wan.begin(), m_wan.end(), 1);
    std::shift_right(m_wanFlags.begin(), m_wanFlags.end(), 1);
    m_wan.front() = address;
    m_wanFlags.front() = 0;
}

void CLocalHost::OnReachedUnasked()
{
    m_hasUdpAnswer = true;
    m_isOpen = !m_usesTcp;
    m_natType = m_usesTcp ? Nat::kTcpOnly : Nat::kOpen;
}

void CLocalHost::SwitchToTcp()
{
    m_usesTcp = true;
    m_natType = Nat::kTcpOnly;
}

void CLocalHost::ForgetNat()
{
    m_natType = 0;
    m_previousPort = 0;
}

} // namespace Qiv::IdLink
