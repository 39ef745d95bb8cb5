// The records and values of the recorder's interface. A field named by its position means something to the recorder
// alone, and is passed on unchanged.
#pragma once

#include "qiv/sdk.h"

#include <cstdint>

inline constexpr int kNvrChannels = 32;

enum QIVNVR_VIDEOMODE : int { QIVNVR_VIDEOMODE_PLAIN = 0, QIVNVR_VIDEOMODE_REDEC = 1 };
enum QIVNVR_REDECPQMODE : int {};
enum QIVNVR_REDECMODE : int {};
enum QIVNVR_RECORDTYPE : int {};

// All but 1 and 2 make the recorder go on from another place, with a new start frame.
enum QIVNVR_PBCMD : int {
    QIVNVR_PBCMD_0, // keeps the play value
    QIVNVR_PBCMD_1,
    QIVNVR_PBCMD_2,
    QIVNVR_PBCMD_3,
    QIVNVR_PBCMD_4, // sets the play value to -1
    QIVNVR_PBCMD_5,
};

enum QIVNVR_STATE : int {
    QIVNVR_STATE_OFFLINE = 0,
    QIVNVR_STATE_CONNECTING = 1,
    QIVNVR_STATE_ONLINE = 2,
    QIVNVR_STATE_FAILED = 4,
    QIVNVR_STATE_NO_ADAPTER = 5,
    QIVNVR_STATE_REFUSED_7 = 7,   // login results -3 and -4
    QIVNVR_STATE_REFUSED_8 = 8,   // -2
    QIVNVR_STATE_REFUSED_9 = 9,   // -5
    QIVNVR_STATE_REFUSED_10 = 10, // -8
};

enum QIVNVR_EVENT : int {
    QIVNVR_EVENT_INIT_INFO = 1,
    QIVNVR_EVENT_STATUS_2 = 2,
    QIVNVR_EVENT_CHANNEL_3 = 3,
    QIVNVR_EVENT_CHANNEL_4 = 4,
    QIVNVR_EVENT_CHANNEL_5 = 5,
    QIVNVR_EVENT_NOTICE_6 = 6,
    QIVNVR_EVENT_CHANNEL_7 = 7,
    QIVNVR_EVENT_IMAGE_SETTING = 8,
    QIVNVR_EVENT_STATUS_9 = 9,
    QIVNVR_EVENT_NOTICE_10 = 10,
    QIVNVR_EVENT_NOTICE_11 = 11,
    QIVNVR_EVENT_STATUS_12 = 12,
    QIVNVR_EVENT_VIDEO_STATE = 13,
    QIVNVR_EVENT_STATUS_14 = 14,
    QIVNVR_EVENT_IPC_ABILITY = 15,
    QIVNVR_EVENT_NVR_ABILITY = 16,
    QIVNVR_EVENT_NOTICE_17 = 17,
    QIVNVR_EVENT_IPC_UPGRADE = 18,
    QIVNVR_EVENT_NVR_UPGRADE = 19,
    QIVNVR_EVENT_LOGIN = 20,
    QIVNVR_EVENT_LIVE_MAX_DURATION = 21,
    QIVNVR_EVENT_EXT_STATUS = 22,
    QIVNVR_EVENT_DOWNLOAD = 100, // QIVNVR_DownloadProgress
    QIVNVR_EVENT_RECORD_MAX_SIZE = 256,
    QIVNVR_EVENT_RECORD_NO_SPACE = 257,
    QIVNVR_EVENT_RECORD_RESOLUTION = 258,
    QIVNVR_EVENT_RECORD_PATH = 259,
    QIVNVR_EVENT_RECORD_WRITE = 260,
};

struct QIVNVR_DownloadProgress {
    static constexpr float kComplete = 100.0F; // the file is whole and closed
    static constexpr float kFailed = 101.0F;

    float percent; // below kComplete while the file is being written
    int32_t index; // in the request's list
};

struct QIVNVR_InitInfo {
    char mac[13];
    int32_t field2;
    int32_t channelCount;
    int32_t field4;
};

struct tagNVRDev_Ability {
    int32_t words[9];
};

struct QIVNVR_Ability {
    int32_t words[16];
    char texts[4][64];
};

struct QIVNVR_IPCVideoST_Compatible {
    struct Channel {
        int32_t words[5];
        char shortText[16];
        char longText[64];
        int32_t trailingWords[4];
    };

    Channel channels[kNvrChannels];
    int32_t closingWord;
};

// A recording that a search found. Times are seconds since 1970.
struct QIVNVR_RecordNode {
    uint32_t recordId;
    uint8_t channel;
    uint32_t fileSize;
    uint32_t startTime;
    uint32_t endTime;
    uint8_t recordType;
};

// A recording that a search by MAC found.
struct QIVNVR_RecordNodeEx {
    uint32_t field1;
    uint32_t field2;
    uint8_t field3;
    char mac[32];
    char text[128];
};

// A camera behind the recorder.
struct QIVNVR_IpcNode {
    char field1[64];
    uint8_t field2[8];
    uint8_t field3[8];
    uint32_t field4;
    uint8_t field5;
    char field6[128];
    uint32_t field7;
    uint16_t field8;
    uint16_t field9;
    uint8_t field10;
    uint8_t field11;
    uint32_t field12;
    uint32_t field13;
    uint32_t field14;
};

struct QIVNVR_EvetData {
    int32_t id; // QIVNVR_EVENT
    int32_t length;
    char data[sizeof(QIVNVR_IPCVideoST_Compatible)];
};

// What waits in the playback ring.
struct QIVNVR_CacheInfo {
    int32_t frames;
    int32_t bytes;
};

// The recorder's clock settings. Each field bears the name of its CGI key.
struct NVRSystemTime {
    int32_t timeSource;
    char ntpServer[64];
    int32_t dateFormat, timeFormat, timeZone, isDst, dst;
    int32_t year, month, day, hour, min, sec;
    int32_t syncIPCTime;
    int32_t smon, swhich, sweek, shour; // the start of daylight saving
    int32_t emon, ewhich, eweek, ehour; // its end
};

static_assert(sizeof(QIVNVR_DownloadProgress) == 8 && sizeof(QIVNVR_InitInfo) == 28);
static_assert(sizeof(tagNVRDev_Ability) == 36 && sizeof(QIVNVR_Ability) == 320);
static_assert(sizeof(QIVNVR_IPCVideoST_Compatible) == 3716);

namespace QivSdk {

inline constexpr QIVDEV_TYPE kNvrDeviceType = 3;

constexpr bool IsNvrChannel(int channel)
{
    return channel >= 0 && channel < kNvrChannels;
}

constexpr bool HasChannel(int mask, int channel)
{
    return (static_cast<uint32_t>(mask) >> channel & 1) != 0;
}

constexpr bool IsPlaybackCommand(QIVNVR_PBCMD command)
{
    return command >= QIVNVR_PBCMD_0 && command <= QIVNVR_PBCMD_5;
}

// The values of QIVDEC_DATA::index in a recorder's frames.
enum NvrFrameTag : uint32_t {
    kTagKeyPicture = 'I',
    kTagPicture = 'P',
    kTagJpeg = 'M',
    kTagAudio = 'A',
    kTagSideData = 'Z',
    kTagStart = 'S',
    kTagEnd = 'E',
};

// How a recorder is reached, and as whom. A null text is empty.
struct NvrAccess {
    const char* ddnsHost;
    uint16_t ddnsPort;
    const char* host;
    uint16_t port;
    const char* uid;
    const char* mac;
    const char* user;
    const char* password;
};

// Where the protocol's threads hand media. Each may be null. A record lasts only for the call, which may change it.
struct NvrMediaCallbacks {
    void (*live)(QIVDEC_DATA* record, int length, void* user) = nullptr;
    // The playback asked for last has begun: no frame of an earlier one follows.
    void (*playbackStart)(void* user) = nullptr;
    void (*playback)(QIVDEC_DATA* record, int length, void* user) = nullptr;
    void (*downloadStart)(uint32_t start, uint32_t end, int channel, int recordType, int index, void* user) = nullptr;
    void (*downloadData)(QIVDEC_DATA* record, uint32_t fileSize, int index, void* user) = nullptr;
    // The file could not be requested, or was cut before its end frame.
    void (*downloadFailed)(int index, void* user) = nullptr;
    void* user = nullptr;
};

} // namespace QivSdk
