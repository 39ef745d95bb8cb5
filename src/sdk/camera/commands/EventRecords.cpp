#include "sdk/camera/commands/EventRecords.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/CQivLog.h"
#include "base/Text.h"
#include "qiv/camera.h"
#include "sdk/camera/protocol/Wire.h"

#include <algorithm>
#include <array>

namespace QivSdk {

using namespace Protocol::H264;

namespace {

enum class Form {
    Bytes,   // `size` bytes as they are
    Widened, // `count` bytes, each as a 32-bit number
    Short,   // a signed 16-bit number as a 32-bit one
    Texts,   // `count` fields of `size` bytes, each terminated
    Zeros,
    Session, // a SessionState
};

// A stretch of an event's data, read from the init block or from the record of the event's own notification.
struct Piece {
    Form form = Form::Zeros;
    size_t offset = 0;
    size_t size = 0;
    size_t count = 1;
    bool isFromInit = false;
};

constexpr Piece Bytes(size_t offset, size_t size)
{
    return {Form::Bytes, offset, size};
}

constexpr Piece Widened(size_t offset, size_t count = 1)
{
    return {Form::Widened, offset, 1, count};
}

constexpr Piece Texts(size_t offset, size_t size, size_t count = 1)
{
    return {Form::Texts, offset, size, count};
}

constexpr Piece OfInit(Piece piece)
{
    piece.isFromInit = true;
    return piece;
}

struct Event {
    int32_t id;
    uint32_t notification; // 0 when none raises it by itself
    std::array<Piece, 5> pieces;
};

constexpr size_t kNameSize = 32;
constexpr Piece kStreamTypes = OfInit(Widened(offsetof(tagIpcProfileMsg, mainStreamType), 2));
constexpr std::array<Piece, 5> kConnection = {
    OfInit(Bytes(0, 4)), OfInit({Form::Short, kInitPrivilegeAt}), {Form::Session}};

constexpr Event kEvents[] = {
    {RECORD_EVENT_CHG, CONTROL_MSG_RECORD_STATE_CHG, {Widened(0)}},
    {VOLUME_EVENT_CHG, CONTROL_MSG_VOLUME_CHG, {Widened(0, 2)}},
    {WIFI_EVENT_CHG, CONTROL_MSG_WIFI_STATE_CHG, {Widened(0, 2)}},
    {IRCUT_EVENT_CHG, CONTROL_MSG_IRCUT_CHG, {Bytes(4, 4), Bytes(0, 4)}},
    {PROTOCOL_VER, 0, {OfInit({Form::Short, kInitProtocolVersionAt})}},
    {PRESET_EVENT_CHG, CONTROL_MSG_PRESET_CHG, {Widened(0), Texts(1, kNameSize, 17)}},
    {CRUISE_EVENT_CHG, CONTROL_MSG_CRUISE_CHG, {Widened(0), Texts(1, kNameSize, 9)}},
    {MIRRORFLIP_EVENT_CHG, CONTROL_MSG_MIRROR_FLIP_CHG, {Widened(0, 2)}},
    {STREAMPARAM_EVENT_CHG, CONTROL_MSG_STREAM_PARAM_CHG, {kStreamTypes, Bytes(0, 80)}},
    {IMAGE_EVENT_CHG, CONTROL_MSG_IMG_SETTING_CHG, {Widened(2), Widened(3), Widened(1), Widened(4), Widened(0)}},
    {ALARM_EVENT_CHG, CONTROL_MSG_ALARM_CHG, {Widened(0, 4)}},
    {PWRFREQ_EVENT_CHG, CONTROL_MSG_PWR_FREQ_CHG, {Widened(0)}},
    {STREAMTYPE_EVENT_CHG, CONTROL_MSG_STREAM_TYPE_CHG, {Widened(0)}},
    {SUBSTREAMTYPE_EVENT_CHG, CONTROL_MSG_SUBSTREAM_TYPE_CHG, {Widened(0)}},
    {SUBSTREAMPARAM_EVENT_CHG, CONTROL_MSG_SUBSTREAM_PARAM_CHG, {kStreamTypes, Bytes(0, 80)}},
    {CONNECT_ERR_EVENT, 0, kConnection},
    {RECONNECT_EVENT, 0, kConnection},
    {PC_AUDIO_ALARM_EVENT_CHG, CONTROL_MSG_PC_AUDIO_ALARM_CHG, {Bytes(0, 5)}},
    {RECORD_ACHIEVE_FILE_MAXSIZE},
    {RECORD_NO_ENOUGE_SPACE},
    {RECORD_RESOLUTION_CHANGE},
    {RECORD_FILE_PATH_NOEXIST},
    {RECORD_WRITE_ERROR},
    {MUSIC_EVENT_CHG_0, CONTROL_MSG_MUSIC_CHG_0, {Bytes(0, 1)}},
    {MUSIC_EVENT_CHG_1, CONTROL_MSG_MUSIC_CHG_1, {Bytes(0, 101)}},
    {MUSIC_EVENT_CHG_2, CONTROL_MSG_MUSIC_CHG_2, {Bytes(0, 1)}},
    {MUSIC_EVENT_CHG_3, CONTROL_MSG_MUSIC_CHG_3, {Bytes(0, 1)}},
    {MUSIC_EVENT_CHG_4, CONTROL_MSG_MUSIC_CHG_4, {Bytes(0, 1)}},
    {MUSIC_EVENT_CHG_5, CONTROL_MSG_MUSIC_CHG_5, {Bytes(0, 130)}},
    {AUDIO_VOLUME_EVENT_CHG, CONTROL_MSG_AUDIO_VOLUME_CHG, {Widened(0, 2)}},
    {CGI_ONLINE_UPGRADE_STATE, CONTROL_MSG_UPGRADE_STATE, {Bytes(0, 12)}},
    {TEMPERATURE_EVENT_CHG, CONTROL_MSG_TEMPERATURE_CHG, {Bytes(0, 4)}},
    {FTP_STATE_CHG, CONTROL_MSG_FTP_STATE_CHG, {Bytes(0, 1)}},
    {CLOUD_STATE_CHG, CONTROL_MSG_CLOUD_STATE_CHG, {Bytes(0, 1)}},
    {CARD_FULL_EVENT, CONTROL_MSG_CARD_FULL, {Bytes(0, 4)}},
    {HUMIDITY_EVENT_CHG, CONTROL_MSG_HUMIDITY_CHG, {Bytes(0, 4)}},
    {TEMPERATURE_DEV_STATE_CHG, CONTROL_MSG_TEMPERATURE_DEV_CHG, {Bytes(0, 4)}},
    {HUMIDITY_DEV_STATE_CHG, CONTROL_MSG_HUMIDITY_DEV_CHG, {Bytes(0, 4)}},
    {OSD_CONFIG_CHG, CONTROL_MSG_OSD_CONFIG, {Bytes(0, 12), Texts(12, 64)}},
    {GET_ALL_PRODUCT_INFO, CONTROL_MSG_PRODUCT_INFO, {Bytes(0, 37), Bytes(86, 8), {Form::Zeros, 0, 297}}},
    {VIDEO_EPT_STATE_CHG, CONTROL_MSG_VIDEO_EPT_CHG, {Bytes(0, 4)}},
    {PLAY_RESULT_EVENT, CONTROL_MSG_START_PLAY_RESULT, {Bytes(0, 20), Texts(20, kNameSize)}},
    {IMPORT_CFG_RESULT, CONTROL_MSG_COMMON_RESULT, {Bytes(0, 4), Texts(4, kNameSize)}},
    {INIT_INFO_FIN},
    {HDR_CHANGE, CONTROL_MSG_HDR_CHG, {Bytes(0, 4)}},
    {WDR_CHANGE, CONTROL_MSG_WDR_CHG, {Bytes(0, 4)}},
    {NAA_PARAM_CHANGE, CONTROL_MSG_AUTO_ADJUST_CHG, {Bytes(0, 4)}},
    {GUARD_POSITION_CHG, CONTROL_MSG_GUARD_POSITION_CHG, {Bytes(0, kNameSize)}},
    {COMPRESSOR_CHG, CONTROL_MSG_COMPRESSOR_CHG, {Bytes(0, 4)}},
};

void Write(const Piece& piece, Qiv::ByteView source, const SessionState& session, Qiv::CByteWriter& data)
{
    Qiv::CByteReader reader(source);
    reader.Seek(piece.offset);
    for (size_t i = 0; i < piece.count; ++i) {
        switch (piece.form) {
        case Form::Bytes:
            data.Append(reader.Take(piece.size));
            break;
        case Form::Widened:
            data.U32Le(reader.U8());
            break;
        case Form::Short:
            data.U32Le(reader.I16Le());
            break;
        case Form::Texts:
            data.Text(reader.Text(piece.size), piece.size);
            break;
        case Form::Zeros:
            data.Zeros(piece.size);
            break;
        case Form::Session:
            data.Append(Qiv::BytesOf(session));
            break;
        }
    }
}

void LogStreamParams(const char* name, Qiv::CByteReader data)
{
    const int main = data.I32Le();
    const int sub = data.I32Le();
    std::string lists;
    for (const auto param : data.Record<std::array<QIVSTREAM_PARAM, 4>>()) {
        lists +=
            Qiv::Format(" [%d %d %d %d %d]", param.bitRate, param.frameRate, param.gop, param.isVbr, param.resolution);
    }
    QIV_LOG_INFO("%s main=%d sub=%d%s", name, main, sub, lists.c_str());
}

void Log(int32_t id, Qiv::CByteReader data)
{
    if (id == STREAMPARAM_EVENT_CHG || id == SUBSTREAMPARAM_EVENT_CHG) {
        LogStreamParams(id == STREAMPARAM_EVENT_CHG ? "STREAMPARAM_EVENT_CHG" : "SUBSTREAMPARAM_EVENT_CHG", data);
    } else if (id == STREAMTYPE_EVENT_CHG || id == SUBSTREAMTYPE_EVENT_CHG) {
        QIV_LOG_INFO("%sSTREAMTYPE_EVENT_CHG steamtype=%d", id == STREAMTYPE_EVENT_CHG ? "" : "SUB", data.I32Le());
    } else if (id == HDR_CHANGE || id == WDR_CHANGE || id == COMPRESSOR_CHG) {
        const char* name = id == HDR_CHANGE ? "HDR_CHANGE" : id == WDR_CHANGE ? "WDR_CHANGE" : "COMPRESSOR_CHG";
        QIV_LOG_INFO("%s %s %08x value=%d\n", __FILE_NAME__, name, id, data.I32Le());
    }
}

} // namespace

std::optional<int32_t> EventOf(uint32_t notification)
{
    const auto event = std::ranges::find(kEvents, notification, &Event::notification);
    if (notification == 0 || event == std::end(kEvents))
        return std::nullopt;
    return event->id;
}

bool FillEvent(int32_t id, const Protocol::CCameraState::CSnapshot& camera, const SessionState& session,
               QIVEVET_DATA& record)
{
    const auto event = std::ranges::find(kEvents, id, &Event::id);
    if (event == std::end(kEvents))
        return false;
    // Most cameras have no music player, and zeros would be a state of one.
    if (id >= MUSIC_EVENT_CHG_0 && id <= MUSIC_EVENT_CHG_5 && !camera.HasArrived(event->notification))
        return false;

    Qiv::CByteWriter data;
    for (const Piece& piece : event->pieces)
        Write(piece, piece.isFromInit ? camera.InitMsg() : camera.Record(event->notification), session, data);
    record.id = id;
    record.len = static_cast<int32_t>(data.Size());
    std::ranges::copy(data.View(), record.data);
    Log(id, Qiv::CByteReader(data.View()));
    return true;
}

} // namespace QivSdk
