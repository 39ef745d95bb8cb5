// The "QVNR" frames of a recorder's connections, as docs/nvr-protocol.md draws them.
#pragma once

#include "base/CByteWriter.h"
#include "qiv/types.h"
#include "sdk/nvr/protocol/I_Parse2.h"

#include <array>
#include <optional>

namespace QivSdk::Protocol::NVR {

enum NVR_CONTROL_MSG_TYPE : uint16_t {
    CONTROL_MSG_OPEN_LIVEVIEW = 256,
    CONTROL_MSG_CLOSE_LIVEVIEW = 257,
    CONTROL_MSG_OPEN_AUDIO = 258,
    CONTROL_MSG_OPEN_TALK = 260,
    CONTROL_MSG_CLOSE_TALK = 261,
    CONTROL_MSG_TALK_DATA = 262,
    CONTROL_MSG_SEARCHRECORD = 263,
    CONTROL_MSG_START_PLAY = 264,
    CONTROL_MSG_STOP_PLAY = 265,
    CONTROL_MSG_PLAY_COMMAND = 266, // plus a QIVNVR_PBCMD
    CONTROL_MSG_RSA_KEY = 272,
    CONTROL_MSG_LOGIN = 273,
    CONTROL_MSG_HEARTBEAT = 276,
    CONTROL_MSG_CGI_LOGIN = 286,
    CONTROL_MSG_CGI = 287,
    CONTROL_MSG_FILE_DATA = 288,
    CONTROL_MSG_GET_IPC_LIST = 289,
    CONTROL_MSG_RECORD_DOWNLOAD = 290,
    CONTROL_MSG_EXECUTE_IPC_CGI = 291,
    CONTROL_MSG_APP_UPGRADE = 294,
    CONTROL_MSG_OPEN_REDEC_LIVEVIEW = 297,
    CONTROL_MSG_SEARCHRECORD_MAC = 301,
    CONTROL_MSG_START_PLAY_MAC = 302,
    CONTROL_MSG_RECORD_DOWNLOAD_MAC = 303,

    // From the recorder. The tables that handle them also hold some types that have only a number.
    CONTROL_MSG_OPEN_LIVEVIEW_RESP = 1280,
    CONTROL_MSG_CLOSE_LIVEVIEW_RESP = 1281,
    CONTROL_MSG_OPEN_TALK_RESP = 1284,
    CONTROL_MSG_CLOSE_TALK_RESP = 1285,
    CONTROL_MSG_VIDEO_FRAME = 1286,
    CONTROL_MSG_PLAY_SEARCH_START_RESP = 1288,
    CONTROL_MSG_PLAY_SEARCH_NODE_RESP = 1289,
    CONTROL_MSG_PLAY_SEARCH_END_RESP = 1290,
    CONTROL_MSG_START_PLAY_RESP = 1291,
    CONTROL_MSG_PB_VIDEO_FRAME = 1299,
    CONTROL_MSG_RSA_KEY_RESP = 1301,
    CONTROL_MSG_LOGIN_RESP = 1302,
    CONTROL_MSG_INIT_INFO = 1304,
    CONTROL_MSG_CGI_RESP = 1315,
    CONTROL_MSG_SEARCHRECORD_RESP = 1317,
    CONTROL_MSG_IPC_LIST_START_RESP = 1318,
    CONTROL_MSG_IPC_LIST_NODE_RESP = 1319,
    CONTROL_MSG_IPC_LIST_END_RESP = 1320,
    CONTROL_MSG_DOWNLOAD_FRAME = 1322,
    CONTROL_MSG_IMG_SETTING_CHG = 1329,
    CONTROL_MSG_VIDEO_STATE_CHG = 1334,
    CONTROL_MSG_IPC_ABILITY_CHG = 1336,
    CONTROL_MSG_EXECUTE_IPC_CGI_RESP = 1337,
    CONTROL_MSG_NVR_ABILITY_CHG = 1338,
    CONTROL_MSG_APP_UPGRADE_RESP = 1339,
    CONTROL_MSG_IPC_APPUPGRADEIPC_RESP = 1341,
    CONTROL_MSG_PLAY_SEARCH_MAC_NODE_RESP = 1347,
    CONTROL_MSG_LIVE_MAX_DURATION_CHG = 1348,
    CONTROL_MSG_BPI_EXT_STATUS_CHG = 1349,
    CONTROL_MSG_CGI_LOGIN_SUC = 2308,
};

// What a connection is for. The values are those of the RDT relay's frames.
enum class Role : int { Control = 0, Live = 1, Playback = 2, Download = 3, Cgi = 5 };

inline constexpr size_t kRoleMagicSize = 13;

// The text with which a connection announces its role, and back.
const char* MagicOf(Role role);
std::optional<Role> RoleOf(std::string_view magic);

// The key bytes that requests carry and replies echo.
inline constexpr uint8_t kSessionKeyByte = 0;
inline constexpr uint8_t kDownloadKeyByte = 2;
inline constexpr uint8_t kFirstLiveKeyByte = 4;
inline constexpr uint8_t kFirstCommandKeyByte = 36;

constexpr uint8_t LiveKeyByte(int channel)
{
    return static_cast<uint8_t>(kFirstLiveKeyByte + channel);
}

using SessionKey = std::array<char, 16>;

struct ControlMsgHead {
    static constexpr size_t kSize = 16;

    uint8_t flags;
    uint8_t keyByte;
    uint16_t type;
    uint8_t padCount;
    uint32_t subHeaderLength;
    uint32_t payloadLength;

    // Nothing unless `bytes` starts with a whole header that has the magic.
    static std::optional<ControlMsgHead> Parse(Qiv::ByteView bytes);

    int Version() const { return flags >> 1; }
    uint64_t BodySize() const { return uint64_t{payloadLength} + padCount; }
    uint64_t FrameSize() const { return kSize + BodySize(); }
};

// Writes a request's header.
void fillStruct(Qiv::CByteWriter& out, NVR_CONTROL_MSG_TYPE type, uint8_t keyByte, size_t payloadLength, bool pad);

// A whole request, padded and encrypted if its type is.
Qiv::Bytes MakeFrame(NVR_CONTROL_MSG_TYPE type, uint8_t keyByte, Qiv::ByteView payload, const SessionKey& key);

FrameCheck CheckFrame(Qiv::ByteView held);

// Decrypts the complete frame at the start of `held`. False when its body is not whole blocks.
bool DecryptFrame(std::span<uint8_t> held, const SessionKey& key);

// Turns a complete media frame into a record, whose header it writes over the bytes before the data.
// Null when the payload does not hold the data that it announces.
QIVDEC_DATA* ParseFrame(std::span<uint8_t> frame);

} // namespace QivSdk::Protocol::NVR
