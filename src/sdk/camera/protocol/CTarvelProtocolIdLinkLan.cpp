// The switch between a camera's P2P sockets and plain TCP on the LAN.
#include "sdk/camera/protocol/CTarvelProtocolIdLink.h"

#include "base/CCondition.h"
#include "base/CQivLog.h"
#include "base/CTick.h"
#include "base/Text.h"
#include "sdk/camera/protocol/CDevSearch.h"
#include "sdk/net/CNetFactory.h"

namespace QivSdk::Protocol {
namespace {

// From the SDK's start, for the LAN search to collect its first answers.
constexpr uint64_t kSearchHeadStartTicks = 200;
constexpr size_t kComparedUidSize = 20;

void AwaitFirstSearch(const std::stop_token& stop)
{
    if (const uint64_t now = CTick::GetTickCount(); now < kSearchHeadStartTicks)
        Qiv::PauseUntil(stop, CTick::DeadlineAfter(static_cast<int64_t>(kSearchHeadStartTicks - now)));
}

// A camera with an ID is found by that alone, until it is on the LAN: from then on its UID will do too.
std::optional<QIVDISCOVERY_NODE> FindOnLan(const tagUsrInfo& info, bool isOnLan)
{
    const std::vector<QIVDISCOVERY_NODE> nodes = CDevSearch::GetInstance()->GetNodes();
    const std::string_view id = info.mac;
    const std::string_view uid = Qiv::TextOf(info.uid, kComparedUidSize);
    for (const QIVDISCOVERY_NODE& node : nodes) {
        if (!id.empty() && id == node.mac)
            return node;
    }
    for (const QIVDISCOVERY_NODE& node : nodes) {
        if ((id.empty() || isOnLan) && !uid.empty() && uid == Qiv::TextOf(node.uid, kComparedUidSize))
            return node;
    }
    return std::nullopt;
}

} // namespace

void CTarvelProtocolIdLink::CheckLanState(const std::stop_token& stop)
{
    const bool isOnLan = !b_IsP2pconnectType;
    if (!isOnLan)
        AwaitFirstSearch(stop);

    const auto node = FindOnLan(m_tNetParam.Get(), isOnLan);
    if (node && !isOnLan) {
        QIV_LOG_INFO(" P2P -> IP\n");
        m_control.ReplaceSocket(CNetFactory::CreateSharedTcp());
        m_media.ReplaceSocket(CNetFactory::CreateSharedTcp());
    }
    if (node)
        TakeLanAddress(*node);
    else if (isOnLan)
        ReturnToP2p();
}

// In both directions, the road is HTTP only while `url` holds an address.
void CTarvelProtocolIdLink::TakeLanAddress(const QIVDISCOVERY_NODE& node)
{
    m_tNetParam.Update([&](tagUsrInfo& info) {
        Qiv::CopyText(info.url, AddressText(node));
        info.webPort = node.webPort;
        info.mediaPort = node.mediaPort;
        b_IsP2pconnectType = false; // Under the record's lock, so that nobody takes this address for a tunnel's.
    });
    QIV_LOG_INFO("checklanstate b_IsP2pconnectType = QIV_FALSE");
    SetRoad(CgiRoad::Http);
}

void CTarvelProtocolIdLink::ReturnToP2p()
{
    SetRoad(CgiRoad::InChannel);
    b_IsP2pconnectType = true;
    QIV_LOG_INFO("checklanstate b_IsP2pconnectType = QIV_TRUE");
    m_control.ReplaceSocket(GetCtrlSock());
    m_media.ReplaceSocket(GetMediaSock());
    m_tNetParam.Update([](tagUsrInfo& info) { Qiv::CopyText(info.url, info.uid); });
}

} // namespace QivSdk::Protocol
