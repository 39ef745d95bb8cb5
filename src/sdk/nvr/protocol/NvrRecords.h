// The records in the payloads of a recorder's frames. The packed ones are the wire's layout on a little-endian host.
#pragma once

#include "base/Bytes.h"
#include "sdk/nvr/NvrTypes.h"

#include <bit>
#include <string>

namespace QivSdk::Protocol::NVR {

static_assert(std::endian::native == std::endian::little);

inline constexpr size_t kCgiTextSize = 1024;
inline constexpr size_t kCameraCgiTextSize = 2048;
inline constexpr size_t kCameraCgiTextOffset = 8;
inline constexpr size_t kMacSize = 16;
inline constexpr size_t kIpcNodeSize = 235;
inline constexpr size_t kFileChunkSize = 1024;

#pragma pack(push, 1)
struct tagLoginResp {
    int32_t result;
    int32_t channelCount;
    int32_t applicationWord;
    uint32_t playbackToken;
    uint32_t downloadToken;
    uint32_t cgiToken;
    uint32_t liveTokens[kNvrChannels];
};

struct tagSearchNodeResp {
    uint8_t channel;
    uint32_t fileSize;
    uint32_t startTime;
    uint32_t endTime;
    uint32_t recordId;
    uint8_t unread;
    uint8_t recordType;
    uint8_t reserved[2];
};

struct tagMACSearchNodeResp {
    uint32_t field1;
    uint32_t field2;
    uint8_t field3;
    char mac[16];
    char text[128];
};

// One chunk of a file on its way to the recorder.
struct tagFileCommit {
    int32_t kind;
    int32_t totalSize;
    int32_t offset;
    int32_t length;
    int32_t value;
    uint8_t chunk[kFileChunkSize];
};
#pragma pack(pop)

static_assert(sizeof(tagLoginResp) == 152 && sizeof(tagSearchNodeResp) == 21);
static_assert(sizeof(tagMACSearchNodeResp) == 153 && sizeof(tagFileCommit) == 1044);

// A piece of the block in which a recorder describes itself: one record, or a table with an entry for each channel
// that starts with the channel's number.
struct BlockPart {
    size_t offset = 0;
    size_t size = 0; // of one entry
    bool perChannel = false;

    size_t OffsetOf(int channel) const { return offset + (perChannel ? size * static_cast<size_t>(channel) : 0); }
};

// The block as version 4 sends it. A part that has no better name is named after the event that reports it.
namespace InitInfo {

inline constexpr size_t kSize = 48285;

inline constexpr BlockPart kVideoStates{0, sizeof(QIVNVR_IPCVideoST_Compatible)};
inline constexpr BlockPart kStatus2{3716, 16};
inline constexpr BlockPart kStatus9{3732, 8};
inline constexpr BlockPart kStatus12{3740, 4};
inline constexpr BlockPart kChannel4{3744, 549, true};
inline constexpr BlockPart kChannel5{21312, 293, true};
inline constexpr BlockPart kChannel7{30688, 202, true}; // two records of equal size in each entry
inline constexpr BlockPart kImageSettings{37152, 9, true};
inline constexpr BlockPart kChannel3{37632, 12, true};
inline constexpr BlockPart kStatus14{38016, 4};
inline constexpr BlockPart kIpcAbilities{38020, sizeof(QIVNVR_Ability), true};
inline constexpr BlockPart kMac{48260, 13};
inline constexpr BlockPart kChannelCount{48277, 4};

// The block, and its first part, from the payload of any protocol version. What the payload lacks is zero.
Qiv::Bytes Widen(Qiv::ByteView payload, int version);
Qiv::Bytes WidenVideoStates(Qiv::ByteView payload, int version);

} // namespace InitInfo

// The signed word at `offset`, or 0 when it lies beyond the end.
int32_t WordAt(Qiv::ByteView bytes, size_t offset);

// For the log: a blank and two digits for each byte.
std::string HexText(Qiv::ByteView bytes);

} // namespace QivSdk::Protocol::NVR
