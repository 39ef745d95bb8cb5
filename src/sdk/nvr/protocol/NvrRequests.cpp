// CNvrProtocol: sending, the handshake's requests, and those of the control and CGI connections.
#include "base/CQivLog.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"
#include "sdk/registry/CHandleManager.h"

namespace QivSdk::Protocol {
namespace {

using namespace NVR;
using Qiv::CByteWriter;

constexpr Ticks kSendLimit{500};
constexpr Ticks kUpgradeSilence{30000};
constexpr size_t kModulusWords = 16;
constexpr size_t kCredentialSize = 32;
constexpr size_t kUpgradeTextSize = 1025;
constexpr size_t kEmptyRequestSize = 16;

CByteWriter SearchPayload(int64_t start, int64_t end, int channels, int recordType)
{
    CByteWriter payload;
    payload.U64Le(start).U64Le(end).U32Le(channels).U32Le(recordType);
    return payload;
}

template <class Node>
int CopyNode(const std::vector<Node>& nodes, int index, Node* node)
{
    if (!node || index < 0 || index >= std::ssize(nodes))
        return QIVCMDRET_ARGS_ERROR;
    *node = nodes[static_cast<size_t>(index)];
    return QIVCMDRET_OK;
}

} // namespace

bool CNvrProtocol::IsReady(const tagSockDelegate& socket, Needs needs)
{
    switch (needs) {
    case Needs::Connection:
        return socket.state >= SOCKETCNTST_CONNECTED;
    case Needs::Key:
        return socket.state >= SOCKETCNTST_SWITCHKEYED;
    case Needs::Login:
        return socket.state == SOCKETCNTST_LOGINED;
    case Needs::Stream:
        return socket.HasStream();
    }
    return false;
}

// Sends one request. `sendResult` receives what SendTimeOut would return.
int CNvrProtocol::Request(tagSockDelegate& socket, Needs needs, NVR_CONTROL_MSG_TYPE type, uint8_t key,
                          Qiv::ByteView payload, int* sendResult)
{
    std::lock_guard lock(socket.sendLock);
    if (!IsReady(socket, needs))
        return QIVCMDRET_NO_ADAPTER;
    const int result = SendLocked(socket, MakeFrame(type, key, payload, socket.key));
    if (sendResult)
        *sendResult = result;
    return result > 0 ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

// The number of bytes, _SOCKET_TIMEOUT or _SOCKET_SERVERCLOSED.
int CNvrProtocol::SendTimeOut(tagSockDelegate& socket, Qiv::ByteView bytes)
{
    std::lock_guard lock(socket.sendLock);
    return SendLocked(socket, bytes);
}

int CNvrProtocol::SendLocked(tagSockDelegate& socket, Qiv::ByteView bytes)
{
    const Qiv::Deadline deadline = Qiv::After(kSendLimit);
    const std::stop_token quit = m_quit.Token();
    for (size_t sent = 0; sent < bytes.size();) {
        const int count = socket.sock->SendSome(bytes.subspan(sent), deadline, quit);
        // The recorder would take the start of the next frame for the rest of this one.
        if (count == 0 && sent != 0)
            socket.Drop();
        if (count <= 0)
            return count == 0 ? _SOCKET_TIMEOUT : _SOCKET_SERVERCLOSED;
        sent += static_cast<size_t>(count);
    }
    return static_cast<int>(bytes.size());
}

int CNvrProtocol::SendMagic(tagSockDelegate& socket)
{
    QIV_LOG_INFO("SendMagic: %s", socket.magic);
    const int result = SendTimeOut(socket, Qiv::AsBytes(socket.magic, kRoleMagicSize));
    QIV_LOG_INFO("CNvrProtocol::SendMagic rst:%d", result);
    return 0;
}

int CNvrProtocol::RsaKey(tagSockDelegate& socket)
{
    CByteWriter modulus;
    for (const uint32_t word : std::span(CHandleManager::GetPubKeyValueFromRsa(), kModulusWords))
        modulus.U32Le(word);
    const int length = static_cast<int>(ControlMsgHead::kSize + modulus.Size());
    QIV_LOG_INFO("rsa len:%d", length);
    if (Request(socket, Needs::Connection, CONTROL_MSG_RSA_KEY, kSessionKeyByte, modulus.View()) != QIVCMDRET_OK)
        return QIVCMDRET_FAILED;
    QIV_LOG_INFO("send ok!! rsa len:%d", length);
    return QIVCMDRET_OK;
}

int CNvrProtocol::CtrlLogin()
{
    QIV_LOG_INFO("Ctrl login");
    const tagUsrInfo usr = m_usr.Get();
    CByteWriter payload;
    payload.Text(usr.usr, kCredentialSize).Text(usr.pwd, kCredentialSize);
    if (Request(m_ctrl, Needs::Key, CONTROL_MSG_LOGIN, kSessionKeyByte, payload.View()) != QIVCMDRET_OK)
        return QIVCMDRET_FAILED;
    QIV_LOG_INFO("ctrl send CONTROL_MSG_LOGIN  OK!");
    return QIVCMDRET_OK;
}

int CNvrProtocol::GgiLogin()
{
    QIV_LOG_INFO("Cgi login");
    const uint32_t token = getLoginResult().cgiToken;
    if (Request(m_cgi, Needs::Key, CONTROL_MSG_CGI_LOGIN, kSessionKeyByte, CByteWriter().U32Le(token).View()) != 0)
        return QIVCMDRET_FAILED;
    QIV_LOG_INFO("Cgi login sendtimeout ok!");
    m_cgi.Advance(SOCKETCNTST_CGILOGINING);
    return QIVCMDRET_OK;
}

int CNvrProtocol::Heart()
{
    int sendResult = 0;
    if (Request(m_ctrl, Needs::Login, CONTROL_MSG_HEARTBEAT, kSessionKeyByte, {}, &sendResult) == QIVCMDRET_OK)
        return QIVCMDRET_OK;
    if (sendResult == _SOCKET_TIMEOUT)
        return QIVCMDRET_NOT_SENT;
    QIV_LOG_ERROR("heart beat failed! ret=%d", sendResult);
    return QIVCMDRET_FAILED;
}

int CNvrProtocol::SearchRecordFile(uint8_t key, int64_t start, int64_t end, int channels, int recordType)
{
    return Request(m_ctrl, Needs::Login, CONTROL_MSG_SEARCHRECORD, key,
                   SearchPayload(start, end, channels, recordType).View());
}

int CNvrProtocol::SearchRecordFileByMac(uint8_t key, int64_t start, int64_t end, int channels, int recordType,
                                        std::string_view mac)
{
    return Request(m_ctrl, Needs::Login, CONTROL_MSG_SEARCHRECORD_MAC, key,
                   SearchPayload(start, end, channels, recordType).Text(mac, kMacSize).View());
}

int CNvrProtocol::GetRecordCurrentNodeCnt() const
{
    std::lock_guard lock(m_keptMutex);
    return static_cast<int>(m_searchNodes.size() + m_macSearchNodes.size());
}

int CNvrProtocol::GetRecordNodeInfo(int index, tagSearchNodeResp* node) const
{
    std::lock_guard lock(m_keptMutex);
    return CopyNode(m_searchNodes, index, node);
}

int CNvrProtocol::GetRecordNodeInfoByMac(int index, tagMACSearchNodeResp* node) const
{
    std::lock_guard lock(m_keptMutex);
    return CopyNode(m_macSearchNodes, index, node);
}

int CNvrProtocol::SendRecorderCgi(Needs needs, uint8_t key, std::string_view command)
{
    if (command.size() >= kCgiTextSize)
        return QIVCMDRET_ARGS_ERROR;
    return Request(m_ctrl, needs, CONTROL_MSG_CGI, key, CByteWriter().Text(command, kCgiTextSize).View());
}

int CNvrProtocol::SendCgi(uint8_t key, std::string_view command)
{
    if (!IsReady(m_cgi, Needs::Login)) {
        QIV_LOG_INFO("send cgi st = %d", GetCGIState());
        return QIVCMDRET_NO_ADAPTER;
    }
    return SendRecorderCgi(Needs::Login, key, command);
}

int CNvrProtocol::SendCgi2(uint8_t key, std::string_view command)
{
    return SendRecorderCgi(Needs::Key, key, command);
}

int CNvrProtocol::SendIPCCgi(uint8_t key, int channel, std::string_view command)
{
    if (command.size() >= kCameraCgiTextSize)
        return QIVCMDRET_ARGS_ERROR;
    return Request(m_cgi, Needs::Login, CONTROL_MSG_EXECUTE_IPC_CGI, key,
                   CByteWriter().U32Le(0).U32Le(channel).Text(command, kCameraCgiTextSize).View());
}

int CNvrProtocol::GetIPCList(uint8_t key)
{
    return Request(m_ctrl, Needs::Login, CONTROL_MSG_GET_IPC_LIST, key, Qiv::Bytes(kEmptyRequestSize));
}

int CNvrProtocol::UpgradeByRemote(uint8_t key, std::string_view text, int first, int second)
{
    if (text.size() >= kUpgradeTextSize)
        return QIVCMDRET_ARGS_ERROR;

    // Set beforehand, since the answer that takes it back may come before the send has returned.
    const Ticks before = m_heartExtension.exchange(kUpgradeSilence);
    const int result = Request(m_ctrl, Needs::Login, CONTROL_MSG_APP_UPGRADE, key,
                               CByteWriter().U32Le(second).U32Le(first).Text(text, kUpgradeTextSize).View());
    if (result == QIVCMDRET_OK)
        QIV_LOG_INFO("Upgrade command send ok and set hear beat exttime = %d",
                     static_cast<int>(kUpgradeSilence.count()));
    else
        m_heartExtension = before;
    return result;
}

int CNvrProtocol::SendFileData(uint8_t key, const tagFileCommit& commit)
{
    const size_t length = std::clamp<int>(commit.length, 0, kFileChunkSize);
    CByteWriter payload;
    payload.Append(Qiv::BytesOf(commit).first(offsetof(tagFileCommit, chunk) + length)).PadTo(sizeof commit);
    return Request(m_ctrl, Needs::Login, CONTROL_MSG_FILE_DATA, key, payload.View());
}

} // namespace QivSdk::Protocol
