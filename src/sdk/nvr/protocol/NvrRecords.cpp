#include "sdk/nvr/protocol/NvrRecords.h"

#include "base/CByteReader.h"
#include "base/Text.h"

#include <algorithm>

namespace QivSdk::Protocol::NVR {
namespace {

constexpr int kCurrentLayout = 4;
constexpr int kShortStatesLayout = 3;
constexpr size_t kShortVideoStateSize = 16;
constexpr size_t kOldChannels = 4; // before version 3

struct Source {
    size_t offset;
    size_t size;
};

struct Move {
    size_t to;
    Source version3;
    Source version2;
};

// What follows the video states in the older blocks.
constexpr Move kOldLayouts[] = {
    {3716, {516, 28}, {68, 28}},        {3744, {544, 17568}, {96, 2196}},  {21312, {18112, 9376}, {2292, 1172}},
    {30688, {27488, 404}, {3464, 404}}, {37152, {33952, 288}, {4272, 36}}, {37440, {34240, 192}, {4308, 24}},
    {37632, {34432, 384}, {4332, 48}},  {38016, {34816, 4}, {4380, 4}},    {38020, {34820, 10240}, {4384, 1280}},
    {48260, {45060, 25}, {5664, 17}},
};

// Copies as much of `source` as the payload holds.
void Copy(Qiv::ByteView payload, Source source, Qiv::Bytes& block, size_t to)
{
    if (source.offset < payload.size())
        std::copy_n(&payload[source.offset], std::min(source.size, payload.size() - source.offset), &block[to]);
}

// The older versions send only the start of each state, and the closing word behind `slots` of them.
void CopyShortVideoStates(Qiv::ByteView payload, size_t states, size_t slots, Qiv::Bytes& block)
{
    for (size_t i = 0; i < states; ++i)
        Copy(payload, {i * kShortVideoStateSize, kShortVideoStateSize}, block,
             i * sizeof(QIVNVR_IPCVideoST_Compatible::Channel));
    Copy(payload, {slots * kShortVideoStateSize, sizeof(int32_t)}, block,
         offsetof(QIVNVR_IPCVideoST_Compatible, closingWord));
}

} // namespace

Qiv::Bytes InitInfo::Widen(Qiv::ByteView payload, int version)
{
    Qiv::Bytes block(kSize);
    if (version >= kCurrentLayout) {
        Copy(payload, {0, kSize}, block, 0);
        return block;
    }

    const bool isVersion3 = version == kShortStatesLayout;
    const size_t states = isVersion3 ? kNvrChannels : kOldChannels;
    CopyShortVideoStates(payload, states, states, block);
    for (const Move& move : kOldLayouts)
        Copy(payload, isVersion3 ? move.version3 : move.version2, block, move.to);
    if (!isVersion3)
        block[kChannelCount.offset] = kOldChannels;
    return block;
}

Qiv::Bytes InitInfo::WidenVideoStates(Qiv::ByteView payload, int version)
{
    Qiv::Bytes states(kVideoStates.size);
    if (version >= kCurrentLayout) {
        Copy(payload, {0, states.size()}, states, 0);
    } else if (version == kShortStatesLayout) {
        CopyShortVideoStates(payload, kNvrChannels, kNvrChannels, states);
    } else {
        const bool hasAllSlots = payload.size() >= kNvrChannels * kShortVideoStateSize + sizeof(int32_t);
        CopyShortVideoStates(payload, kOldChannels, hasAllSlots ? kNvrChannels : kOldChannels, states);
    }
    return states;
}

int32_t WordAt(Qiv::ByteView bytes, size_t offset)
{
    Qiv::CByteReader reader(bytes);
    reader.Seek(offset);
    return reader.I32Le();
}

std::string HexText(Qiv::ByteView bytes)
{
    std::string text;
    for (const uint8_t byte : bytes)
        text += Qiv::Format(" %02x", byte);
    return text;
}

} // namespace QivSdk::Protocol::NVR
