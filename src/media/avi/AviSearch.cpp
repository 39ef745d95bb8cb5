// Finding chunks and frames in an AVI file.
#include "media/avi/AviHandle.h"

#include <algorithm>

using namespace Qiv;
using namespace Qiv::Avi;

namespace {

constexpr int64_t kMarkSize = 12;
constexpr int64_t kKeySearchEntries = 100;
constexpr uint32_t kOtherPlainFlags = 2; // Some writers mark an ordinary frame with this in place of 0.

// Walks the chunks from the front and takes the first mark that is at least `value`: with marks
// 10, 20 and 30, a value of 15 finds 20. A damaged chunk ends the walk just as the end of the list
// does.
int FindMark(const QAviFile& file, int value, Position& found)
{
    Chunk chunk;
    for (Position at; file.ReadChunk(at.movi, chunk) == kAviOk; at.movi = chunk.moviAfter) {
        at.index += kEntrySize;
        // A filler of exactly 12 bytes counts as a mark, and its first four bytes hold the number.
        if (chunk.fillerLength != kMarkSize)
            continue;
        const auto mark = ReadAt<int32_t>(file.Fd(), chunk.fillerStart);
        if (!mark)
            return kAviSeekFailed;
        if (*mark >= value) {
            found = at;
            return kAviOk;
        }
    }
    return kAviNotFound;
}

// Looks at up to `count` entries, `step` bytes apart, from the index position `from` on.
template <typename Predicate>
int FindEntry(const QAviFile& file, int64_t from, int64_t step, int64_t count, Predicate matches, Position& found)
{
    // A negative step searches backwards, and then the test against 0 ends the loop at the front
    // of the index.
    for (int64_t at = from; count > 0 && at >= 0 && at < file.used.index; at += step, --count) {
        const auto entry = file.ReadEntry(at);
        if (!entry)
            return kAviSeekFailed;
        if (matches(*entry)) {
            // Turns the entry's offset into a movi position, as QAVISeek expects it.
            found = {entry->offset - kCodeSize, at};
            return kAviOk;
        }
    }
    return kAviNotFound;
}

int Find(const QAviFile& file, int how, uint32_t code, int value, Position& found)
{
    const auto isPlain = [code](const tagAviIndex& entry) {
        return entry.code == code && (entry.flags == 0 || entry.flags == kOtherPlainFlags);
    };
    const auto isKey = [code](const tagAviIndex& entry) { return entry.code == code && entry.flags == kAviKeyFrame; };

    switch (how) {
    case kAviFindMark:
        return FindMark(file, value, found);
    case kAviFindPrevious: {
        // Here `value` is a position in the index in bytes. If it lies three entries in, entries
        // 2, 1 and 0 are looked at in that order. At 0 there is nothing before it, and the result
        // is kAviNotFound.
        const int64_t before = std::min<int64_t>(value, file.used.index) / kEntrySize;
        return FindEntry(file, (before - 1) * kEntrySize, -kEntrySize, before, isPlain, found);
    }
    case kAviFindNextKey:
        // Here `value` is the number of an entry, not a byte position, and that entry is included.
        // A value of 5 looks at entries 5 to 104 at most.
        return FindEntry(file, value * kEntrySize, kEntrySize, kKeySearchEntries, isKey, found);
    default:
        return kAviBadArgument;
    }
}

// Prefers the nearest key frame at or before `frame` and otherwise takes the first one after it.
// With keys at 10 and 40, frame 25 gives 10 and frame 4 gives 10 as well. Null means that the
// frame is not in the map or that there is no key frame.
const tagGMFrameIndex* FindKeyFrame(const QAviFrameMap& frames, int frame)
{
    const auto asked = frames.find(frame);
    if (asked == frames.end())
        return nullptr;
    const auto isKey = [](const auto& item) { return item.second.key != 0; };
    // A reverse iterator refers to the element before its base, so std::next makes the search
    // begin with the asked frame itself.
    const auto before = std::find_if(std::make_reverse_iterator(std::next(asked)), frames.rend(), isKey);
    if (before != frames.rend())
        return &before->second;
    const auto after = std::find_if(asked, frames.end(), isKey);
    return after != frames.end() ? &after->second : nullptr;
}

} // namespace

int QAVIConditionIndexSearch(QAviFile* file, int result[2], int how, uint32_t code, int value)
{
    if (!file || !result)
        return kAviBadArgument;
    Position found;
    // `result` is left alone on failure. The handle is not moved either way.
    if (const int failure = Find(*file, how, code, value, found))
        return failure;
    result[0] = static_cast<int>(found.movi);
    result[1] = static_cast<int>(found.index);
    return kAviOk;
}

// Ends with kAviEnd when the whole file has been gone through, so that is the result of success
// and kAviOk does not occur. After kAviMalformed the map keeps the frames found up to there.
int QAVISearchFrameIndexInfo(QAviFile* file, QAviFrameMap& frames)
{
    if (!file)
        return kAviBadArgument;
    frames.clear();
    file->position = {};

    Chunk chunk;
    // Pairs chunks and entries by their order, one entry for each data chunk. Chunks of other
    // streams are skipped below but still use up their entry.
    for (Position at;; at = {chunk.moviAfter, at.index + kEntrySize}) {
        if (const int result = file->ReadChunk(at.movi, chunk); result != kAviOk)
            return result;
        const auto entry = file->ReadEntry(at.index);
        if (!entry)
            return kAviMalformed;
        if (chunk.code != QAVIFourCC("00dc"))
            continue;
        const int frame = static_cast<int>(frames.size());
        frames[frame] = {.key = (entry->flags & kAviKeyFrame) != 0,
                         .frame = frame,
                         .moviAfter = static_cast<int>(chunk.moviAfter),
                         .entry = static_cast<int>(at.index / kEntrySize),
                         .entryPosition = static_cast<int>(at.index)};
    }
}

int QAVISeekToFrame(QAviFile* file, const QAviFrameMap& frames, int frame, int* found)
{
    if (!file || !found)
        return kAviBadArgument;
    // Rewinds first, so a search that fails leaves the handle at the start.
    file->position = {};
    const tagGMFrameIndex* key = FindKeyFrame(frames, frame);
    if (!key)
        return kAviEnd;

    // The map holds where a frame ends but not where it starts, so the start comes from the index.
    const auto entry = file->ReadEntry(key->entryPosition);
    if (!entry)
        return kAviMalformed;
    const int position[] = {static_cast<int>(entry->offset - kCodeSize), key->entryPosition};
    // QAVISeek also checks the range, which catches an offset from a damaged index that points
    // outside the movi data.
    if (QAVISeek(file, kAviSeekTo, position) != kAviOk)
        return kAviMalformed;
    *found = key->frame;
    return kAviOk;
}
