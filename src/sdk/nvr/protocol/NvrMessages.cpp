// CNvrProtocol: the table of received types, and the handlers of all but the media connections.
#include "base/CByteReader.h"
#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"
#include "sdk/registry/CHandleManager.h"

#include <algorithm>

namespace QivSdk::Protocol {
namespace {

using namespace NVR;

constexpr size_t kKeyTextSize = 256;
constexpr size_t kListTotalOffset = 4;

// The recorder is not authenticated, and its totals are not believed beyond these, which lie far above what an honest
// one sends: tens of cameras, or some thousands that a search of its LAN found; some thousands of recordings a search.
// Nodes beyond them are dropped as those beyond the total are.
constexpr int kMostIpcNodes = 8192;
constexpr int kMostSearchNodes = 65536;

constexpr std::pair<int32_t, SOCKETCNTST> kLoginStates[] = {
    {0, SOCKETCNTST_LOGINED},    {-7, SOCKETCNTST_LOGINRET7}, {-2, SOCKETCNTST_LOGINRET2},
    {-3, SOCKETCNTST_LOGINRET3}, {-4, SOCKETCNTST_LOGINRET4}, {-8, SOCKETCNTST_LOGINRET8},
};

void LogKeptRecord(const ControlMsgHead& head, Qiv::ByteView record)
{
    const auto word = [record](size_t index) { return WordAt(record, index * sizeof(int32_t)); };
    if (head.type == CONTROL_MSG_APP_UPGRADE_RESP) {
        QIV_LOG_INFO("CONTROL_MSG_APP_UPGRADE_RESP Ver=%d", head.Version());
        QIV_LOG_INFO("Upgrade result=%d", word(0));
    } else if (head.type == CONTROL_MSG_IPC_APPUPGRADEIPC_RESP) {
        QIV_LOG_INFO("CONTROL_MSG_IPC_APPUPGRADEIPC_RESP ver=%d %d", head.Version(), head.type);
    } else if (head.type == CONTROL_MSG_LIVE_MAX_DURATION_CHG) {
        QIV_LOG_INFO("CONTROL_MSG_LIVE_MAX_DURATION_CHG %d", word(0));
    } else if (head.type == CONTROL_MSG_BPI_EXT_STATUS_CHG) {
        QIV_LOG_INFO("CONTROL_MSG_BPI_EXT_STATUS_CHG %d %d", static_cast<int>(record.size()),
                     static_cast<int>(head.payloadLength));
        QIV_LOG_INFO("CONTROL_MSG_BPI_EXT_STATUS_CHG complete %d %d %d %d %d", word(0), word(2), word(1), word(4),
                     word(3));
    }
}

} // namespace

const CNvrProtocol::Message* CNvrProtocol::FindMessage(uint16_t type)
{
    using enum Message::Notice;
    using Self = CNvrProtocol;
    constexpr auto part = [](uint16_t of, BlockPart where, decltype(Message::handle) handle = &Self::OnBlockPart) {
        return Message{of, where.size, Event, handle, nullptr, where};
    };
    constexpr auto kept = [](uint16_t of, size_t size, Qiv::Bytes Self::*where) {
        return Message{of, size, Event, &Self::OnKeptRecord, nullptr, {}, where};
    };

    static constexpr Message kMessages[] = {
        {CONTROL_MSG_VIDEO_FRAME, 0, None, &Self::OnLiveFrame},
        {CONTROL_MSG_PB_VIDEO_FRAME, 0, None, &Self::OnPlaybackFrame},
        {CONTROL_MSG_DOWNLOAD_FRAME, 0, None, &Self::OnDownloadFrame},

        {CONTROL_MSG_RSA_KEY_RESP, kKeyTextSize, None, &Self::OnKey},
        {CONTROL_MSG_LOGIN_RESP, sizeof(tagLoginResp), ReplyAndEvent, &Self::OnLogin},
        {CONTROL_MSG_CGI_LOGIN_SUC, 0, None, &Self::OnCgiLogin, "onParseMsg: CONTROL_MSG_CGI_LOGIN_SUC"},
        {2304, 0, None, &Self::OnRoleNotice},
        {2305, 0, None, &Self::OnRoleNotice},
        {2307, 0, None, &Self::OnRoleNotice},

        {CONTROL_MSG_OPEN_LIVEVIEW_RESP, 8, Reply, &Self::OnLiveResult, "CONTROL_MSG_OPEN_LIVEVIEW_RESP"},
        {CONTROL_MSG_CLOSE_LIVEVIEW_RESP, 8, Reply, &Self::OnLiveResult},
        {CONTROL_MSG_OPEN_TALK_RESP, 8, Reply, nullptr, "CONTROL_MSG_OPEN_TALK_RESP"},
        {CONTROL_MSG_CLOSE_TALK_RESP, 8, Reply, nullptr, "CONTROL_MSG_CLOSE_TALK_RESP"},
        {CONTROL_MSG_START_PLAY_RESP, 0, None, &Self::OnPlaybackStarted, "CONTROL_MSG_START_PLAY_RESP"},
        {CONTROL_MSG_CGI_RESP, kCgiTextSize, Reply, &Self::OnCgiReply},
        {CONTROL_MSG_EXECUTE_IPC_CGI_RESP, kCameraCgiTextOffset + kCameraCgiTextSize, Reply, nullptr,
         "CONTROL_MSG_EXECUTE_IPC_CGI_RESP"},
        {1292, 0, Reply},
        {1316, 8, Reply},
        {1342, 8, Reply},

        {CONTROL_MSG_SEARCHRECORD_RESP, 0, None, nullptr, "CONTROL_MSG_SEARCHRECORD_RESP"},
        {CONTROL_MSG_PLAY_SEARCH_START_RESP, 8, None, &Self::OnSearchStart, "CONTROL_MSG_PLAY_SEARCH_START_RESP"},
        {CONTROL_MSG_PLAY_SEARCH_NODE_RESP, sizeof(tagSearchNodeResp), None, &Self::OnSearchNode,
         "CONTROL_MSG_PLAY_SEARCH_NODE_RESP"},
        {CONTROL_MSG_PLAY_SEARCH_MAC_NODE_RESP, sizeof(tagMACSearchNodeResp), None, &Self::OnSearchNode,
         "CONTROL_MSG_PLAY_SEARCH_MAC_NODE_RESP"},
        {CONTROL_MSG_PLAY_SEARCH_END_RESP, 1, Reply, nullptr, "CONTROL_MSG_PLAY_SEARCH_END_RESP"},
        {CONTROL_MSG_IPC_LIST_START_RESP, 8, None, &Self::OnIpcList},
        {CONTROL_MSG_IPC_LIST_NODE_RESP, kIpcNodeSize, None, &Self::OnIpcList},
        {CONTROL_MSG_IPC_LIST_END_RESP, 0, Reply, &Self::OnIpcList},

        {CONTROL_MSG_INIT_INFO, 0, Event, &Self::OnInitInfo},
        part(CONTROL_MSG_VIDEO_STATE_CHG, InitInfo::kVideoStates, &Self::OnVideoStates),
        part(CONTROL_MSG_IMG_SETTING_CHG, InitInfo::kImageSettings, &Self::OnImageSetting),
        part(CONTROL_MSG_IPC_ABILITY_CHG, InitInfo::kIpcAbilities),
        part(1323, InitInfo::kStatus2),
        part(1324, InitInfo::kChannel3),
        part(1325, InitInfo::kChannel4),
        part(1326, InitInfo::kChannel5),
        part(1330, InitInfo::kStatus9),
        part(1333, InitInfo::kStatus12),
        part(1335, InitInfo::kStatus14),
        kept(CONTROL_MSG_NVR_ABILITY_CHG, sizeof(tagNVRDev_Ability), &Self::m_ability),
        kept(CONTROL_MSG_APP_UPGRADE_RESP, 1033, &Self::m_nvrUpgrade),
        kept(CONTROL_MSG_IPC_APPUPGRADEIPC_RESP, 68, &Self::m_ipcUpgrade),
        kept(CONTROL_MSG_LIVE_MAX_DURATION_CHG, 68, &Self::m_liveMaxDuration),
        kept(CONTROL_MSG_BPI_EXT_STATUS_CHG, 20, &Self::m_extStatus),
    };
    const auto* found = std::ranges::find(kMessages, type, &Message::type);
    return found != std::end(kMessages) ? found : nullptr;
}

int CNvrProtocol::onDataNoComp(Qiv::ByteView held, size_t capacity)
{
    const auto head = ControlMsgHead::Parse(held);
    return head && head->FrameSize() < capacity ? 0 : -1;
}

size_t CNvrProtocol::onParseKey(I_Sock* sock, std::span<uint8_t> held)
{
    return DecryptFrame(held, GetSockDelegate(sock).key) ? 0 : 1;
}

size_t CNvrProtocol::onParseMsg(I_Sock* sock, std::span<uint8_t> held)
{
    const auto head = ControlMsgHead::Parse(held);
    if (!head || head->FrameSize() > held.size())
        return 1;

    // A connection left over from an earlier login says nothing about the present one.
    tagSockDelegate& socket = GetSockDelegate(sock);
    if (socket.state != SOCKETCNTST_NONE && (socket.role == Role::Control || m_ctrl.state == SOCKETCNTST_LOGINED))
        m_tHeartTime = Qiv::Clock::now();
    QIV_LOG_INFO("-->MsgType=%d", head->type);

    if (const Message* message = FindMessage(head->type)) {
        Received received{*message, socket, *head, held.first(head->FrameSize()), Qiv::Bytes(message->size)};
        std::copy_n(received.Payload().begin(), std::min(message->size, received.Payload().size()),
                    received.record.begin());
        if (message->logText)
            QIV_LOG_INFO("%s", message->logText);
        if (message->handle)
            (this->*message->handle)(received);
        if (message->notice == Message::Reply || message->notice == Message::ReplyAndEvent)
            OnNotify(head->keyByte, kNvrReply, QIV_FALSE, received.record);
        if (message->notice == Message::Event || message->notice == Message::ReplyAndEvent)
            OnNotify(head->keyByte, head->type, QIV_TRUE, received.record);
    }
    return head->FrameSize();
}

// The key is the text of the decrypted number, not its bytes.
void CNvrProtocol::OnKey(Received& received)
{
    tagSockDelegate& socket = received.socket;
    const std::string key = CHandleManager::DecodeKeyFromRsa(std::string(Qiv::AsText(received.record)).c_str());
    {
        std::lock_guard lock(socket.sendLock);
        socket.key = {};
        key.copy(socket.key.data(), socket.key.size());
    }
    if (!socket.Advance(SOCKETCNTST_SWITCHKEYED))
        return;
    if (socket.role == Role::Control)
        CtrlLogin();
    else if (socket.role == Role::Cgi)
        GgiLogin();
    else if (socket.role == Role::Playback)
        QIV_LOG_INFO("onParseMsg: m_pIPlaybackSock");
}

void CNvrProtocol::OnLogin(Received& received)
{
    const auto login = Qiv::CByteReader(received.record).Record<tagLoginResp>();
    {
        std::lock_guard lock(m_keptMutex);
        m_login = login;
    }
    QIV_LOG_INFO("onParseMsg: CONTROL_MSG_LOGIN_RESP result:%d", login.result);
    for (const auto& [result, state] : kLoginStates) {
        if (result == login.result)
            m_ctrl.Advance(state);
    }
    m_liveSkManager.Wake();
    m_playbackSkManager.Wake();
    m_changed.NotifyAll();
}

void CNvrProtocol::OnCgiLogin(Received&)
{
    m_cgi.Advance(SOCKETCNTST_LOGINED);
    m_changed.NotifyAll();
}

void CNvrProtocol::OnCgiReply(Received& received)
{
    QIV_LOG_INFO("CONTROL_MSG_CGI_RESP ver=%d", received.head.Version());
}

void CNvrProtocol::OnRoleNotice(Received& received)
{
    QIV_LOG_INFO("%s", received.socket.magic);
}

void CNvrProtocol::OnInitInfo(Received& received)
{
    const ControlMsgHead& head = received.head;
    received.record = InitInfo::Widen(received.Payload(), head.Version());
    QIV_LOG_INFO("CONTROL_MSG_INIT_INFO version=%d", head.Version());
    QIV_LOG_INFO("CONTROL_MSG_INIT_INFO pDataLen=%d %d %d", static_cast<int>(InitInfo::kSize),
                 static_cast<int>(head.payloadLength), static_cast<int>(head.subHeaderLength));
    QIV_LOG_INFO("CONTROL_MSG_INIT_INFO mac=%.12s", &Qiv::AsText(received.record)[InitInfo::kMac.offset]);
    {
        std::lock_guard lock(m_keptMutex);
        m_initInfo = received.record;
    }
    m_bHasInitInfo = true;
    m_changed.NotifyAll();
}

void CNvrProtocol::OnBlockPart(Received& received)
{
    const BlockPart& part = received.message.part;
    const int channel = part.perChannel ? WordAt(received.record, 0) : 0;
    if (!IsNvrChannel(channel))
        return;
    std::lock_guard lock(m_keptMutex);
    std::ranges::copy(received.record, &m_initInfo[part.OffsetOf(channel)]);
}

void CNvrProtocol::OnVideoStates(Received& received)
{
    QIV_LOG_INFO("CONTROL_MSG_VIDEO_STATE_CHG version=%d", received.head.Version());
    received.record = InitInfo::WidenVideoStates(received.Payload(), received.head.Version());
    OnBlockPart(received);
}

void CNvrProtocol::OnImageSetting(Received& received)
{
    const tagSockDelegate& socket = received.socket;
    const std::string label = Qiv::Format("[TEST %s %s %d] CONTROL_MSG_IMG_SETTING_CHG", socket.RoleWord(),
                                          socket.magic, socket.sock->GetFd());
    QIV_LOG_INFO("%s begin", label.c_str());
    QIV_LOG_INFO("%s ver=%d%s", label.c_str(), received.head.Version(), HexText(received.record).c_str());
    OnBlockPart(received);
    QIV_LOG_INFO("%s end", label.c_str());
}

void CNvrProtocol::OnKeptRecord(Received& received)
{
    LogKeptRecord(received.head, received.record);
    {
        std::lock_guard lock(m_keptMutex);
        this->*received.message.kept = received.record;
    }
    if (received.head.type == CONTROL_MSG_APP_UPGRADE_RESP)
        m_heartExtension = Ticks::zero();
    if (received.head.type == CONTROL_MSG_NVR_ABILITY_CHG) {
        m_bHasAbility = true;
        m_changed.NotifyAll();
    }
}

void CNvrProtocol::OnSearchStart(Received& received)
{
    std::lock_guard lock(m_keptMutex);
    m_searchTotal = std::min(WordAt(received.record, kListTotalOffset), kMostSearchNodes);
    m_searchNodes.clear();
    m_macSearchNodes.clear();
}

void CNvrProtocol::OnSearchNode(Received& received)
{
    std::lock_guard lock(m_keptMutex);
    if (std::ssize(m_searchNodes) + std::ssize(m_macSearchNodes) >= m_searchTotal)
        return;
    Qiv::CByteReader reader(received.record);
    if (received.head.type == CONTROL_MSG_PLAY_SEARCH_NODE_RESP)
        m_searchNodes.push_back(reader.Record<tagSearchNodeResp>());
    else
        m_macSearchNodes.push_back(reader.Record<tagMACSearchNodeResp>());
}

// The nodes are gathered, and the end's reply carries them all.
void CNvrProtocol::OnIpcList(Received& received)
{
    std::lock_guard lock(m_keptMutex);
    if (received.head.type == CONTROL_MSG_IPC_LIST_START_RESP) {
        m_ipcTotal = std::min(WordAt(received.record, kListTotalOffset), kMostIpcNodes);
        m_ipcList.clear();
    } else if (received.head.type == CONTROL_MSG_IPC_LIST_END_RESP) {
        m_ipcTotal = 0;
        received.record = std::exchange(m_ipcList, {});
    } else if (std::cmp_less(m_ipcList.size() / kIpcNodeSize, m_ipcTotal)) {
        m_ipcList.insert(m_ipcList.end(), received.record.begin(), received.record.end());
    }
}

tagLoginResp CNvrProtocol::getLoginResult() const
{
    std::lock_guard lock(m_keptMutex);
    return m_login;
}

Qiv::Bytes CNvrProtocol::Kept(const Qiv::Bytes& record) const
{
    std::lock_guard lock(m_keptMutex);
    return record;
}

} // namespace QivSdk::Protocol
