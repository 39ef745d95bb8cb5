// CNvrProtocol: choosing the address to connect to.
#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"
#include "sdk/registry/CHandleManager.h"

#include <arpa/inet.h>

#include <algorithm>

namespace QivSdk::Protocol {
namespace {

constexpr uint64_t kDiscoveryTicks = 100;
constexpr size_t kMacDigits = 12;

// The first discovered device that `matches`. Just after the SDK's start, devices are given time to answer.
template <class Matches>
std::optional<QIVDISCOVERY_NODE> Discover(const std::stop_token& stop, Matches matches)
{
    const CDevSearch* const search = CDevSearch::GetInstance();
    if (const uint64_t ticks = CTick::GetTickCount(); ticks < kDiscoveryTicks)
        Qiv::PauseUntil(stop, Qiv::After(Ticks(kDiscoveryTicks - ticks)));
    for (const QIVDISCOVERY_NODE& node : search->GetNodes()) {
        if (matches(node))
            return node;
    }
    return std::nullopt;
}

} // namespace

void CNvrProtocol::ChooseConnectOrder()
{
    std::array<uint32_t, 3> levels{};
    CHandleManager::getConnectLev(&levels[kNvrByIp], &levels[kNvrByP2p], &levels[kNvrByDdns]);
    QIV_LOG_INFO("CNvrProtocol::CNvrProtocol level ip=%u p2p=%u ddns=%u", levels[kNvrByIp], levels[kNvrByP2p],
                 levels[kNvrByDdns]);
    std::ranges::sort(m_connectOrder, std::greater(),
                      [&](NvrConnectType type) { return std::pair(levels[type], -type); });
    m_eCurrentConnectType = m_connectOrder.front();
}

void CNvrProtocol::setNextType2CurrentType()
{
    const auto next = std::ranges::find(m_connectOrder, m_eCurrentConnectType.load()) + 1;
    m_eCurrentConnectType = next != m_connectOrder.end() ? *next : m_connectOrder.front();
    QIV_LOG_INFO("setNextType2CurrentType--m_eCurrentConnectType:%d", getCurrentConnectType());
}

int CNvrProtocol::CheckLanState(const std::stop_token& stop, bool /*reuse*/)
{
    QIV_LOG_ERROR("Enter CheckLanState");
    SetSocketNone();
    if (devIsOnLan(stop)) {
        QIV_LOG_INFO("ddns or ip  devIsOnLan");
        m_eCurrentConnectType = kNvrByIp;
        return 1;
    }

    const tagUsrInfo usr = m_usr.Get();
    QIV_LOG_INFO("m_eCurrentConnectType = %d", getCurrentConnectType());
    if (m_eCurrentConnectType == kNvrByIp && usr.ip[0] != '\0') {
        SetTarget({usr.ip, usr.ipWebPort, usr.ipMediaPort});
        QIV_LOG_INFO("connectting by ip, but not in lan");
        return 1;
    }
    if (m_eCurrentConnectType == kNvrByDdns && usr.ddns[0] != '\0') {
        SetTarget({usr.ddns, usr.ddnsWebPort, usr.ddnsMediaPort});
        QIV_LOG_INFO("connectting by ddns");
        return 1;
    }
    setNextType2CurrentType();
    return 0;
}

bool CNvrProtocol::devIsOnLan(const std::stop_token& stop)
{
    const tagUsrInfo usr = m_usr.Get();
    const std::string_view mac = usr.mac;
    const in_addr_t ip = inet_addr(usr.ip);
    const auto node = Discover(stop, [&](const QIVDISCOVERY_NODE& device) {
        return mac.empty() ? ip != INADDR_NONE && device.ip == ip : device.mac == mac;
    });
    if (!node)
        return FindOnLanByUid(stop);

    // With its ID, the recorder is found again after its address has changed.
    if (mac.empty()) {
        QIV_LOG_INFO("devIsOnLan. find by ip.");
        m_usr.Update([&](tagUsrInfo& record) { Qiv::CopyText(record.mac, Qiv::TextOf(node->mac, kMacDigits)); });
    }
    SetTarget({AddressText(*node), node->webPort, node->webPort});
    return true;
}

bool CNvrProtocol::FindOnLanByUid(const std::stop_token& stop)
{
    const tagUsrInfo usr = m_usr.Get();
    const std::string_view uid = Qiv::TextOf(usr.uid, kUidNameSize);
    const auto node = Discover(stop, [uid](const QIVDISCOVERY_NODE& device) {
        return !uid.empty() && Qiv::TextOf(device.uid, kUidNameSize) == uid;
    });
    if (!node)
        return false;
    QIV_LOG_INFO("devIsOnLan. find by uid.");
    SetTarget({AddressText(*node), node->webPort, node->webPort});
    return true;
}

void CNvrProtocol::SetTarget(const Target& target)
{
    m_usr.Update([&](tagUsrInfo& record) {
        Qiv::CopyText(record.url, target.host);
        record.webPort = target.webPort;
        record.mediaPort = target.mediaPort;
    });
}

CNvrProtocol::Target CNvrProtocol::GetTarget() const
{
    const tagUsrInfo usr = m_usr.Get();
    return {usr.url, usr.webPort, usr.mediaPort};
}

} // namespace QivSdk::Protocol
