// CApiImplNVR: recordings, CGI commands, upgrades, and what the recorder says of itself.
#include "base/CByteReader.h"
#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/nvr/commands/CApiImplNVR.h"
#include "sdk/nvr/commands/CNvrCgiReply.h"
#include "sdk/nvr/commands/PublicRecords.h"

#include <utility>

namespace QivSdk {
namespace {

using namespace Protocol::NVR;

int CopyCgiReply(Qiv::ByteView data, char* reply, int capacity)
{
    if (std::cmp_greater(data.size(), capacity)) {
        QIV_LOG_ERROR("GetCGIResult Error:retMsg.dataLen > rawLen");
        return QIVCMDRET_ARGS_ERROR;
    }
    QIV_LOG_INFO("GetCGIResult ret, len = %d", static_cast<int>(Qiv::CByteReader(data).Text(data.size()).size()));
    std::ranges::copy(data, reply);
    return QIVCMDRET_OK;
}

int CopyCameraReply(Qiv::ByteView data, char* reply, int capacity)
{
    Qiv::CByteReader reader(data);
    const uint32_t status = reader.U32Le();
    reader.Seek(kCameraCgiTextOffset);
    const std::string_view text = reader.Text(kCameraCgiTextSize);
    if (status != 0 || !reader.Ok())
        return QIVCMDRET_FAILED;
    if (std::cmp_greater_equal(text.size(), capacity))
        return QIVCMDRET_ARGS_ERROR;
    Qiv::CopyText({reply, text.size() + 1}, text);
    return QIVCMDRET_OK;
}

int CopyIpcList(Qiv::ByteView list, QIVNVR_IpcNode* nodes, int* count)
{
    if (list.size() % kIpcNodeSize != 0)
        return QIVCMDRET_NO_ADAPTER;
    *count = std::min(*count, static_cast<int>(list.size() / kIpcNodeSize));
    for (int i = 0; i < *count; ++i)
        nodes[i] = ToIpcNode(list.subspan(i * kIpcNodeSize, kIpcNodeSize));
    return QIVCMDRET_OK;
}

template <class Node, class WireNode>
int GetNode(const Protocol::CNvrProtocol* protocol, int (Protocol::CNvrProtocol::*get)(int, WireNode*) const, int index,
            Node* node)
{
    WireNode found{};
    if (!node)
        return QIVCMDRET_ARGS_ERROR;
    const int result = protocol ? (protocol->*get)(index, &found) : QIVCMDRET_NO_ADAPTER;
    if (result == QIVCMDRET_OK)
        *node = ToRecordNode(found);
    return result;
}

} // namespace

int CApiImplNVR::Search(int* count, int timeout, const Send& send)
{
    if (!count)
        return QIVCMDRET_ARGS_ERROR;
    int sendResult = QIVCMDRET_NO_ADAPTER;
    const int result = Exchange(
        timeout, [&](uint8_t seq) { return sendResult = send(seq); }, [](Qiv::ByteView) { return QIVCMDRET_OK; });
    if (sendResult == QIVCMDRET_OK)
        *count = m_pProtocol->GetRecordCurrentNodeCnt();
    return result;
}

int CApiImplNVR::SearchRecordFiles(long long start, long long end, int channels, int recordType, int* count,
                                   int timeout)
{
    return Search(count, timeout,
                  [&](uint8_t seq) { return m_pProtocol->SearchRecordFile(seq, start, end, channels, recordType); });
}

int CApiImplNVR::SearchRecordFilesByMac(long long start, long long end, int channels, int recordType, const char* mac,
                                        int* count, int timeout)
{
    return Search(count, timeout, [&](uint8_t seq) {
        return m_pProtocol->SearchRecordFileByMac(seq, start, end, channels, recordType, Qiv::TextOf(mac));
    });
}

int CApiImplNVR::GetRecordNodeInfo(int index, QIVNVR_RecordNode* node)
{
    return GetNode(m_pProtocol.get(), &Protocol::CNvrProtocol::GetRecordNodeInfo, index, node);
}

int CApiImplNVR::GetRecordNodeInfoByMac(int index, QIVNVR_RecordNodeEx* node)
{
    return GetNode(m_pProtocol.get(), &Protocol::CNvrProtocol::GetRecordNodeInfoByMac, index, node);
}

int CApiImplNVR::GetRecordDays(int year, int month, int* days, int timeout)
{
    if (!days)
        return QIVCMDRET_ARGS_ERROR;
    *days = 0;
    char text[kCgiTextSize + 1]{};
    const int capacity = kCgiTextSize;
    const int result = GetCGIResult(Qiv::Format("cmd=getSearchRecDay&year=%d&month=%d", year, month).c_str(), text,
                                    &capacity, timeout);
    QIV_LOG_INFO("record days = %s", text);
    if (result != QIVCMDRET_OK)
        return result;

    const CNvrCgiReply reply(text);
    if (!reply.Succeeded())
        return QIVCMDRET_FAILED;
    if (reply.Text("recRet") == "-1")
        return QIVCMDRET_REPLY_UNREADABLE;
    *days = reply.Number("recRet");
    return QIVCMDRET_OK;
}

int CApiImplNVR::DownLoadRecord(const QIVNVR_RecordNode* nodes, int count)
{
    if (!nodes || count < 0)
        return QIVCMDRET_ARGS_ERROR;
    return m_pProtocol ? m_pProtocol->DownLoadRecord(std::span(nodes, count)) : QIVCMDRET_NO_ADAPTER;
}

int CApiImplNVR::DownLoadRecordByMac(const QIVNVR_RecordNodeEx* nodes, int count, const char* mac)
{
    if (!nodes || count < 0)
        return QIVCMDRET_ARGS_ERROR;
    return m_pProtocol ? m_pProtocol->DownLoadRecordByMac(std::span(nodes, count), Qiv::TextOf(mac))
                       : QIVCMDRET_NO_ADAPTER;
}

int CApiImplNVR::DownLoadCancel()
{
    return m_pProtocol ? m_pProtocol->DownLoadCancel() : QIVCMDRET_NO_ADAPTER;
}

int CApiImplNVR::GetCGIResult(const char* command, char* reply, const int* capacity, int timeout)
{
    if (!command || !reply || !capacity)
        return QIVCMDRET_ARGS_ERROR;
    const auto send = [&](uint8_t seq) {
        const int result = m_pProtocol->SendCgi(seq, command);
        if (result == QIVCMDRET_OK)
            QIV_LOG_INFO("GetCGIResult send ok");
        return result;
    };
    return Exchange(timeout, send, [&](Qiv::ByteView data) { return CopyCgiReply(data, reply, *capacity); });
}

int CApiImplNVR::GetCGIResult2(const char* command, char* reply, const int* capacity, int timeout)
{
    if (!command || !reply || !capacity)
        return QIVCMDRET_ARGS_ERROR;
    return Exchange(
        timeout, [&](uint8_t seq) { return m_pProtocol->SendCgi2(seq, command); },
        [&](Qiv::ByteView data) { return CopyCgiReply(data, reply, *capacity); });
}

int CApiImplNVR::GetIPCCGIResult(int channel, const char* command, char* reply, int capacity, int timeout)
{
    if (!command || !reply)
        return QIVCMDRET_ARGS_ERROR;
    return Exchange(
        timeout, [&](uint8_t seq) { return m_pProtocol->SendIPCCgi(seq, channel, command); },
        [&](Qiv::ByteView data) { return CopyCameraReply(data, reply, capacity); });
}

int CApiImplNVR::GetIPCList(QIVNVR_IpcNode* nodes, int* count, int timeout)
{
    if (!nodes || !count || *count < 0)
        return QIVCMDRET_ARGS_ERROR;
    return Exchange(
        timeout, [this](uint8_t seq) { return m_pProtocol->GetIPCList(seq); },
        [&](Qiv::ByteView list) { return CopyIpcList(list, nodes, count); });
}

// Each goes under a byte of its own, which its answer cannot share with a command that still waits.
int CApiImplNVR::UpgradeByRemote(int first, const char* text, int second)
{
    return SendUnanswered(
        [&](uint8_t seq) { return m_pProtocol->UpgradeByRemote(seq, Qiv::TextOf(text), first, second); });
}

int CApiImplNVR::SendFile(tagFileCommit& commit, const std::function<int(tagFileCommit& commit)>& fill)
{
    CNvrReplies::CExpected echoes(m_replies, Protocol::kNvrReply, false);
    if (!m_pProtocol || !echoes.HasSeq())
        return QIVCMDRET_NO_ADAPTER;
    echoes.AbsorbReplies();
    for (; commit.offset < commit.totalSize; commit.offset += commit.length) {
        if (const int result = fill(commit))
            return result;
        if (const int result = m_pProtocol->SendFileData(echoes.Seq(), commit))
            return result;
    }
    return QIVCMDRET_OK;
}

int CApiImplNVR::ReadInitInfo(const void* output, int timeout, const std::function<void(Qiv::ByteView block)>& read)
{
    const int result =
        output ? WaitUntil(timeout, [this] { return m_pProtocol->HasInitInfo(); }) : QIVCMDRET_ARGS_ERROR;
    if (result == QIVCMDRET_OK)
        read(m_pProtocol->getInitInfoCompatible());
    return result;
}

int CApiImplNVR::GetInitInfo(QIVNVR_InitInfo* info, int timeout)
{
    return ReadInitInfo(info, timeout, [info](Qiv::ByteView block) { *info = ToInitInfo(block); });
}

int CApiImplNVR::GetIPCAbility(QIVNVR_Ability* entries, int count, int timeout)
{
    return ReadInitInfo(entries, timeout, [&](Qiv::ByteView block) {
        for (int channel = 0; channel < std::min(count, kNvrChannels); ++channel)
            entries[channel] = ToIpcAbility(block, channel);
    });
}

int CApiImplNVR::GetIPCVideoState(QIVNVR_IPCVideoST_Compatible* states, int timeout)
{
    return ReadInitInfo(states, timeout, [states](Qiv::ByteView block) { *states = ToVideoStates(block); });
}

int CApiImplNVR::GetNvrAbility(tagNVRDev_Ability* ability, int timeout)
{
    const int result =
        ability ? WaitUntil(timeout, [this] { return m_pProtocol->HasNvrAbility(); }) : QIVCMDRET_ARGS_ERROR;
    if (result == QIVCMDRET_OK)
        *ability = Qiv::CByteReader(m_pProtocol->getNVRDevAbility()).Record<tagNVRDev_Ability>();
    return result;
}

} // namespace QivSdk
