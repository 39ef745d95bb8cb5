#include "sdk/nvr/commands/CNvrEvents.h"

#include "base/CByteReader.h"
#include "base/CQivLog.h"
#include "sdk/nvr/commands/PublicRecords.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"

#include <algorithm>

namespace QivSdk {
namespace {

using namespace Protocol::NVR;
using Protocol::CNvrProtocol;

// What the first word of a message means to its event.
enum class Param { None, Channel, ChannelPair, Value };

struct EventRow {
    int type; // that posts it
    int id;
    int length = 0;
    Param param = Param::None;
    // Where its data lies: in a part of the recorder's block, or in a record of its own.
    BlockPart part{};
    Qiv::Bytes (CNvrProtocol::*kept)() const = nullptr;
};

// A length above the data's is filled with zeros.
constexpr EventRow kEvents[] = {
    {CONTROL_MSG_INIT_INFO, QIVNVR_EVENT_INIT_INFO, sizeof(QIVNVR_InitInfo)},
    {1323, QIVNVR_EVENT_STATUS_2, 16, Param::None, InitInfo::kStatus2},
    {1324, QIVNVR_EVENT_CHANNEL_3, 12, Param::Channel, InitInfo::kChannel3},
    {1325, QIVNVR_EVENT_CHANNEL_4, 552, Param::Channel, InitInfo::kChannel4},
    {1326, QIVNVR_EVENT_CHANNEL_5, 296, Param::Channel, InitInfo::kChannel5},
    {1327, QIVNVR_EVENT_NOTICE_6},
    {1328, QIVNVR_EVENT_CHANNEL_7, 0, Param::ChannelPair},
    {CONTROL_MSG_IMG_SETTING_CHG, QIVNVR_EVENT_IMAGE_SETTING, 12, Param::Channel, InitInfo::kImageSettings},
    {1330, QIVNVR_EVENT_STATUS_9, 8, Param::None, InitInfo::kStatus9},
    {1331, QIVNVR_EVENT_NOTICE_10},
    {1332, QIVNVR_EVENT_NOTICE_11},
    {1333, QIVNVR_EVENT_STATUS_12, 4, Param::None, InitInfo::kStatus12},
    {CONTROL_MSG_VIDEO_STATE_CHG, QIVNVR_EVENT_VIDEO_STATE, sizeof(QIVNVR_IPCVideoST_Compatible)},
    {1335, QIVNVR_EVENT_STATUS_14, 4, Param::None, InitInfo::kStatus14},
    {CONTROL_MSG_IPC_ABILITY_CHG, QIVNVR_EVENT_IPC_ABILITY, sizeof(QIVNVR_Ability), Param::Channel},
    {CONTROL_MSG_NVR_ABILITY_CHG, QIVNVR_EVENT_NVR_ABILITY, 36, Param::None, {}, &CNvrProtocol::getNVRDevAbility},
    {1340, QIVNVR_EVENT_NOTICE_17},
    {CONTROL_MSG_IPC_APPUPGRADEIPC_RESP,
     QIVNVR_EVENT_IPC_UPGRADE,
     68,
     Param::None,
     {},
     &CNvrProtocol::getIpcUpgradeResult},
    {CONTROL_MSG_APP_UPGRADE_RESP, QIVNVR_EVENT_NVR_UPGRADE, 1036, Param::None, {}, &CNvrProtocol::getNvrUpgradeResult},
    {CONTROL_MSG_LOGIN_RESP, QIVNVR_EVENT_LOGIN, 280},
    {CONTROL_MSG_LIVE_MAX_DURATION_CHG,
     QIVNVR_EVENT_LIVE_MAX_DURATION,
     68,
     Param::Value,
     {},
     &CNvrProtocol::getLiveMaxDuration},
    {CONTROL_MSG_BPI_EXT_STATUS_CHG, QIVNVR_EVENT_EXT_STATUS, 20, Param::None, {}, &CNvrProtocol::getBPIExtStatusInfo},
    {QIVNVR_EVENT_DOWNLOAD, QIVNVR_EVENT_DOWNLOAD, sizeof(QIVNVR_DownloadProgress)},
    {QIVRECORD_ERROR_NO_ENOUGH_SPACE, QIVNVR_EVENT_RECORD_NO_SPACE},
    {QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE, QIVNVR_EVENT_RECORD_MAX_SIZE},
    {QIVRECORD_ERROR_RESOLUTION_CHANGE, QIVNVR_EVENT_RECORD_RESOLUTION},
    {QIVRECORD_ERROR_PATH_NOT_EXIST, QIVNVR_EVENT_RECORD_PATH},
    {QIVRECORD_ERROR_WRITE_FILE, QIVNVR_EVENT_RECORD_WRITE},
};

template <class Record>
Qiv::Bytes Copy(const Record& record)
{
    return Qiv::ToBytes(Qiv::BytesOf(record));
}

Qiv::Bytes DataOf(const tagNvrEvent& event, const EventRow& row, const CNvrProtocol& protocol)
{
    if (row.kept)
        return (protocol.*row.kept)();
    if (event.id == QIVNVR_EVENT_DOWNLOAD)
        return Copy(QIVNVR_DownloadProgress{event.progress, event.param});
    if (event.id == QIVNVR_EVENT_LOGIN)
        return Copy(protocol.getLoginResult());

    const Qiv::Bytes block = protocol.getInitInfoCompatible();
    if (event.id == QIVNVR_EVENT_INIT_INFO)
        return Copy(ToInitInfo(block));
    if (event.id == QIVNVR_EVENT_VIDEO_STATE)
        return Copy(ToVideoStates(block));
    if (event.id == QIVNVR_EVENT_IPC_ABILITY)
        return Copy(ToIpcAbility(block, event.param));
    return Qiv::ToBytes(std::span(block).subspan(row.part.OffsetOf(event.param), row.part.size));
}

} // namespace

void CNvrEvents::Post(int type, Qiv::ByteView data)
{
    const auto* row = std::ranges::find(kEvents, type, &EventRow::type);
    if (row == std::end(kEvents))
        return;
    if (type == QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE)
        QIV_LOG_INFO("Event queue get QIVRECORD_ERROR_ACHIEVE_FILE_MAXSIZE");

    std::lock_guard lock(m_eventMutex);
    const int word = WordAt(data, 0);
    if (type == CONTROL_MSG_INIT_INFO)
        AppendInitInfo(data);
    else if (type == QIVNVR_EVENT_DOWNLOAD)
        AppendProgress(data);
    else if (row->param == Param::Channel || row->param == Param::ChannelPair)
        AppendForChannel(row->id, word);
    else
        Append(row->id, row->param == Param::Value ? word : 0);
    if (row->param == Param::ChannelPair)
        AppendForChannel(row->id, word, kNvrChannels);
}

void CNvrEvents::Append(int id, int param)
{
    std::erase_if(m_eventQue, [&](const tagNvrEvent& event) { return event.id == id && event.param == param; });
    m_eventQue.push_back({id, param});
}

void CNvrEvents::AppendForChannel(int id, int channel, int offset)
{
    if (IsNvrChannel(channel))
        Append(id, channel + offset);
}

// A new block counts as a change of every part.
void CNvrEvents::AppendInitInfo(Qiv::ByteView block)
{
    for (const int id : {QIVNVR_EVENT_INIT_INFO, QIVNVR_EVENT_VIDEO_STATE, QIVNVR_EVENT_STATUS_2, QIVNVR_EVENT_STATUS_9,
                         QIVNVR_EVENT_STATUS_12})
        Append(id);

    const int channels = std::min(WordAt(block, InitInfo::kChannelCount.offset), kNvrChannels);
    for (int i = 0; i < channels; ++i) {
        const auto channelIn = [&](BlockPart part, size_t at = 0) { return WordAt(block, part.OffsetOf(i) + at); };
        AppendForChannel(QIVNVR_EVENT_CHANNEL_4, channelIn(InitInfo::kChannel4));
        AppendForChannel(QIVNVR_EVENT_CHANNEL_5, channelIn(InitInfo::kChannel5));
        AppendForChannel(QIVNVR_EVENT_CHANNEL_7, channelIn(InitInfo::kChannel7));
        AppendForChannel(QIVNVR_EVENT_CHANNEL_7, channelIn(InitInfo::kChannel7, InitInfo::kChannel7.size / 2),
                         kNvrChannels);
        AppendForChannel(QIVNVR_EVENT_IMAGE_SETTING, channelIn(InitInfo::kImageSettings));
        AppendForChannel(QIVNVR_EVENT_CHANNEL_3, channelIn(InitInfo::kChannel3));
        AppendForChannel(QIVNVR_EVENT_IPC_ABILITY, channelIn(InitInfo::kIpcAbilities));
    }
    Append(QIVNVR_EVENT_STATUS_14);
    Append(QIVNVR_EVENT_NOTICE_6);
}

void CNvrEvents::AppendProgress(Qiv::ByteView data)
{
    const auto report = Qiv::CByteReader(data).Record<QIVNVR_DownloadProgress>();
    std::erase_if(m_eventQue, [](const tagNvrEvent& event) {
        return event.id == QIVNVR_EVENT_DOWNLOAD && event.progress < QIVNVR_DownloadProgress::kComplete;
    });
    m_eventQue.push_back({QIVNVR_EVENT_DOWNLOAD, report.index, report.percent});
}

bool CNvrEvents::Take(const CNvrProtocol& protocol, QIVNVR_EvetData& record)
{
    std::unique_lock lock(m_eventMutex);
    if (m_eventQue.empty())
        return false;
    const tagNvrEvent event = m_eventQue.front();
    m_eventQue.pop_front();
    lock.unlock();

    const EventRow& row = *std::ranges::find(kEvents, event.id, &EventRow::id);
    Qiv::Bytes data = DataOf(event, row, protocol);
    data.resize(row.length);
    record.id = event.id;
    record.length = row.length;
    std::ranges::copy(data, record.data);
    return true;
}

} // namespace QivSdk
