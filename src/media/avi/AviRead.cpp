// Reading the headers and chunks of an AVI file.
#include "media/avi/AviHandle.h"

#include <algorithm>

using namespace Qiv;
using namespace Qiv::Avi;

namespace {

// The index position of the first entry that points at or behind `moviPosition`.
std::optional<int64_t> FindEntry(const QAviFile& file, int64_t moviPosition)
{
    // A binary search, which relies on the entries being in order of their offsets. If no entry
    // qualifies, the result is the end of the index, where ReadEntry finds nothing.
    int64_t low = 0;
    for (int64_t high = file.used.index / kEntrySize; low < high;) {
        const int64_t middle = (low + high) / 2;
        const auto entry = file.ReadEntry(middle * kEntrySize);
        if (!entry)
            return std::nullopt;
        // Offsets count from the movi type code, 4 bytes before the first chunk, so movi position
        // 0 matches offset 4.
        if (entry->offset < kCodeSize + moviPosition)
            low = middle + 1;
        else
            high = middle;
    }
    return low * kEntrySize;
}

// False, with the size needed in `capacity`, when that is more.
bool Holds(int& capacity, int64_t size)
{
    // The room asked for includes the pad byte: a chunk of 5 bytes needs a capacity of 6.
    if (Even(size) <= capacity)
        return true;
    capacity = static_cast<int>(Even(size));
    return false;
}

} // namespace

int QAVIGetAviMainHeader(QAviFile* file, tagAviMainHeader* header)
{
    if (!file || !header)
        return kAviBadArgument;
    // Reads straight into the caller's header, which may therefore have changed even when the
    // result is kAviNoMainHeader.
    const bool read = ReadAt(file->Fd(), kMainHeaderPosition, header, sizeof *header);
    return read && header->code == QAVIFourCC("avih") ? kAviOk : kAviNoMainHeader;
}

int QAVIGetStreamHeaderNum(QAviFile* file, int* count)
{
    if (!file || !count)
        return kAviBadArgument;
    *count = file->streams;
    // The count has been stored by now, so the caller has it even if no list follows the stream
    // lists.
    const auto next = ReadAt<ChunkHeader>(file->Fd(), kStreamListsStart + file->streamListsUsed);
    return next && next->code == kList ? kAviOk : kAviMalformed;
}

int QAVIGetStreamHeader(QAviFile* file, int stream, tagAviStreamHeader* header, QAviStreamFormatTag* format,
                        uint32_t* code)
{
    if (!file || stream < 1 || !header || !format || !code)
        return kAviBadArgument;
    // Callers count streams from 1 here, FindStreamList from 0.
    const auto position = file->FindStreamList(stream - 1);
    if (!position)
        return kAviBadArgument;

    StreamList list{};
    constexpr int64_t kFormatOffset = offsetof(StreamList, format);
    // The format is read on its own, by the size its chunk states. A shorter one leaves the rest
    // of the fields zero, and a longer one is cut to what the struct holds.
    if (!ReadAt(file->Fd(), *position, &list, kFormatOffset) || list.formatChunk.code != kStrf ||
        !ReadAt(file->Fd(), *position + kFormatOffset, &list.format,
                std::min<int64_t>(list.formatChunk.size, sizeof list.format)))
        return kAviMalformed;
    *header = list.header;
    *format = list.format;
    *code = ChunkCode(stream - 1, header->type);
    return kAviOk;
}

int QAVIGetStreamDataAndIndex(QAviFile* file, uint32_t* code, void* buffer, int* length, int* key, void* filler,
                              int* fillerLength, int, int set, int* position, int* after)
{
    if (!file || !code || !buffer || !length || !key || (filler && !fillerLength) ||
        (set && (!position || *position < 0)))
        return kAviBadArgument;

    // Without `set` reading goes on from the handle's position, which is reported through
    // `position`. With it the caller's position counts, and the matching entry has to be searched
    // for.
    Position at = file->position;
    if (set) {
        const auto index = FindEntry(*file, *position);
        if (!index)
            return kAviMalformed;
        at = {*position, *index};
    } else if (position) {
        *position = static_cast<int>(at.movi);
    }

    Chunk chunk;
    if (const int result = file->ReadChunk(at.movi, chunk); result != kAviOk)
        return result;
    // The needed size has replaced the caller's capacity when this fails, and the handle has not
    // moved, so the call can be repeated with a larger buffer. The filler is checked first; if it
    // does not fit, `length` is not updated yet.
    if ((filler && !Holds(*fillerLength, chunk.fillerLength)) || !Holds(*length, chunk.length))
        return kAviBufferTooSmall;
    const auto entry = file->ReadEntry(at.index);
    // The whole chunk goes into the buffer, but the length reported is the entry's, which may be
    // smaller and must not be larger.
    if (!entry || entry->length > chunk.length || !ReadAt(file->Fd(), chunk.dataStart, buffer, chunk.length) ||
        (filler && !ReadAt(file->Fd(), chunk.fillerStart, filler, chunk.fillerLength)))
        return kAviMalformed;

    // Both halves move on together and only after all reads have worked, which keeps chunk and
    // entry in step.
    file->position = {chunk.moviAfter, at.index + kEntrySize};
    *code = chunk.code;
    *length = static_cast<int>(entry->length);
    *key = (entry->flags & kAviKeyFrame) != 0;
    if (filler)
        *fillerLength = static_cast<int>(chunk.fillerLength);
    if (after)
        *after = static_cast<int>(chunk.moviAfter);
    return kAviOk;
}

int QAVISeek(QAviFile* file, int how, const int position[2])
{
    if (!file)
        return kAviBadArgument;
    switch (how) {
    case kAviSeekStart:
        file->position = {};
        return kAviOk;
    case kAviSeekEnd:
        // This is where the next chunk is appended.
        file->position = file->used;
        return kAviOk;
    case kAviSeekTo:
        // The end itself is allowed in both halves. Whether the two belong to the same chunk is
        // not checked, so the caller has to pass a matching pair, such as one from QAVITell.
        if (!position || position[0] < 0 || position[0] > file->used.movi || position[0] % 2 != 0 || position[1] < 0 ||
            position[1] > file->used.index || position[1] % kEntrySize != 0)
            return kAviBadArgument;
        file->position = {position[0], position[1]};
        return kAviOk;
    default:
        return kAviBadArgument;
    }
}

int QAVITell(QAviFile* file, int how, int position[2])
{
    if (!file || how != 0 || !position)
        return kAviBadArgument;
    // The pair can be given back to QAVISeek with kAviSeekTo.
    position[0] = static_cast<int>(file->position.movi);
    position[1] = static_cast<int>(file->position.index);
    return kAviOk;
}
