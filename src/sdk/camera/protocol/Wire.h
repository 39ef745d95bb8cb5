// The numbers of the camera's wire, drawn in docs/camera-protocol.md. Those from 1000 up are provisional.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QivSdk::Protocol::H264 {

static_assert(std::endian::native == std::endian::little, "the camera's records reach the application as they came");

inline constexpr std::string_view kMagic = "QIVC";
inline constexpr size_t kFrameHeaderSize = 12;
inline constexpr size_t kMaxPayload = 2 * 1024 * 1024 + 64;
inline constexpr size_t kMaxCgiPayload = 1024; // with its terminator
inline constexpr size_t kMaxTalkBlock = 2 * 1024 * 1024;
inline constexpr size_t kCredentialSize = 64;
inline constexpr size_t kImportPieceSize = 1024;
inline constexpr size_t kMinPictureSize = 1024; // a shorter picture frame holds a link

// Of a bulk frame, only the first kBulkRun bytes of each kBulkBlock are encrypted.
inline constexpr size_t kBulkBlock = 4096;
inline constexpr size_t kBulkRun = 128;

inline constexpr uint32_t kSampleRate = 8000;
inline constexpr uint32_t kAudioBlockMs = 60;
inline constexpr size_t kG726BlockSize = 120;
inline constexpr size_t kPcmBlockSize = 960;

// Frame commands.
enum : uint32_t {
    // Either connection
    KEY_MSG_PUBLIC_KEY = 600,
    KEY_MSG_SESSION_KEY = 2000,

    // The control connection
    CONTROL_MSG_LOGIN = 12,
    CONTROL_MSG_INIT_INFO = 100,
    CONTROL_MSG_CGI = 114,
    CONTROL_MSG_CGI_RESULT = 115,
    CONTROL_MSG_SNAP_PICTURE = 116,
    CONTROL_MSG_HEARTBEAT = 1001,
    CONTROL_MSG_IMPORT_PIECE = 1030,

    // Its notifications
    CONTROL_MSG_START_PLAY_RESULT = 22,
    CONTROL_MSG_OSD_CONFIG = 28,
    CONTROL_MSG_RECORD_STATE_CHG = 102,
    CONTROL_MSG_VOLUME_CHG = 103,
    CONTROL_MSG_WIFI_STATE_CHG = 104,
    CONTROL_MSG_IRCUT_CHG = 105,
    CONTROL_MSG_PRESET_CHG = 106,
    CONTROL_MSG_CRUISE_CHG = 107,
    CONTROL_MSG_MIRROR_FLIP_CHG = 108,
    CONTROL_MSG_STREAM_PARAM_CHG = 109,
    CONTROL_MSG_IMG_SETTING_CHG = 110,
    CONTROL_MSG_ALARM_CHG = 111,
    CONTROL_MSG_PWR_FREQ_CHG = 112,
    CONTROL_MSG_STREAM_TYPE_CHG = 113,
    CONTROL_MSG_SUBSTREAM_TYPE_CHG = 119,
    CONTROL_MSG_SUBSTREAM_PARAM_CHG = 120,
    CONTROL_MSG_AUTO_ADJUST_CHG = 121,
    CONTROL_MSG_MUSIC_CHG_0 = 151,
    CONTROL_MSG_MUSIC_CHG_1 = 152,
    CONTROL_MSG_MUSIC_CHG_2 = 153,
    CONTROL_MSG_MUSIC_CHG_3 = 154,
    CONTROL_MSG_MUSIC_CHG_4 = 155,
    CONTROL_MSG_MUSIC_CHG_5 = 156,
    CONTROL_MSG_AUDIO_VOLUME_CHG = 157,
    CONTROL_MSG_TEMPERATURE_CHG = 158,
    CONTROL_MSG_FTP_STATE_CHG = 159,
    CONTROL_MSG_CLOUD_STATE_CHG = 160,
    CONTROL_MSG_CARD_FULL = 162,
    CONTROL_MSG_HUMIDITY_CHG = 163,
    CONTROL_MSG_TEMPERATURE_DEV_CHG = 164,
    CONTROL_MSG_HUMIDITY_DEV_CHG = 165,
    CONTROL_MSG_PRODUCT_INFO = 200,
    CONTROL_MSG_HDR_CHG = 202,
    CONTROL_MSG_WDR_CHG = 203,
    CONTROL_MSG_VIDEO_EPT_CHG = 204,
    CONTROL_MSG_COMPRESSOR_CHG = 205,
    CONTROL_MSG_PC_AUDIO_ALARM_CHG = 300,
    CONTROL_MSG_GUARD_POSITION_CHG = 303,
    CONTROL_MSG_COMMON_RESULT = 605,
    CONTROL_MSG_UPGRADE_STATE = 700,

    // The media connection
    MEDIA_MSG_TALK_DATA = 6,
    MEDIA_MSG_OPEN_VIDEO = 1002,
    MEDIA_MSG_CLOSE_VIDEO = 1003,
    MEDIA_MSG_OPEN_AUDIO = 1004,
    MEDIA_MSG_CLOSE_AUDIO = 1005,
    MEDIA_MSG_OPEN_TALK = 1006,
    MEDIA_MSG_CLOSE_TALK = 1007,
    MEDIA_MSG_OPEN_PLAYBACK = 1010,
    MEDIA_MSG_SEEK_PLAYBACK = 1011,
    MEDIA_MSG_PAUSE_PLAYBACK = 1012,
    MEDIA_MSG_RESUME_PLAYBACK = 1013,
    MEDIA_MSG_CLOSE_PLAYBACK = 1014,
    MEDIA_MSG_SNAP_FILE = 1020,
    MEDIA_MSG_SNAP_FILE_NEW = 1021,
    MEDIA_MSG_SNAP_FILE_END = 2020,
    MEDIA_MSG_LIVE_VIDEO = 3001,
    MEDIA_MSG_LIVE_AUDIO = 3002,
    MEDIA_MSG_PLAYBACK_VIDEO = 3003,
    MEDIA_MSG_PLAYBACK_AUDIO = 3004,
    MEDIA_MSG_SNAP_FILE_DATA = 3005,
};

constexpr uint32_t AnswerTo(uint32_t mediaRequest)
{
    return mediaRequest + 1000;
}

constexpr bool IsBulk(uint32_t command)
{
    return command == CONTROL_MSG_SNAP_PICTURE ||
           (command >= MEDIA_MSG_LIVE_VIDEO && command <= MEDIA_MSG_SNAP_FILE_DATA);
}

// The first word of the answer to a login or a media request. Any other value is a refusal without a reason.
enum : uint32_t { kAccepted = 0, kWrongCredentials = 1, kTooManyUsers = 2 };

// The init block, the payload of CONTROL_MSG_INIT_INFO, begins with a tagIpcProfileMsg.
inline constexpr size_t kInitBlockSize = 2219;
inline constexpr size_t kInitPrivilegeAt = 2215;
inline constexpr size_t kInitProtocolVersionAt = 2217;

inline constexpr uint16_t kDiscoveryPort = 10000;
inline constexpr std::string_view kDiscoveryMagic = "MO_I";
inline constexpr uint16_t kDiscoverySearch = 1;
inline constexpr uint16_t kDiscoveryAnswer = 2;

} // namespace QivSdk::Protocol::H264
