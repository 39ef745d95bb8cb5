// Opening and closing an AVI file in each mode.
#include "media/avi/AviHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

using namespace Qiv;
using namespace Qiv::Avi;

namespace {

// kAviWrite outranks kAviRead and kAviEdit when they are combined, and kAviEdit outranks kAviRead.
// No flags, unknown flags, or kAviPreallocated without kAviWrite give no mode.
std::optional<Mode> ModeOf(int flags)
{
    if (flags & ~(kAviWrite | kAviRead | kAviEdit | kAviPreallocated))
        return std::nullopt;
    if (flags & kAviWrite)
        return flags & kAviPreallocated ? Mode::Preallocated : Mode::Plain;
    if (flags == 0 || (flags & kAviPreallocated))
        return std::nullopt;
    return flags & kAviEdit ? Mode::Edit : Mode::Read;
}

CFd OpenFor(Mode mode, const char* path)
{
    constexpr mode_t kPermissions = 0666;
    // Both write modes empty an existing file, while Edit needs one that is there. They open for
    // reading too, since stream lists and the side file's entries are read back later.
    const int access = mode == Mode::Read ? O_RDONLY : mode == Mode::Edit ? O_RDWR : O_RDWR | O_CREAT | O_TRUNC;
    return CFd(open(path, access | O_CLOEXEC, kPermissions));
}

// `dataSize` leaves out the type code, which the stored size has to include: an empty list is
// stored with size 4.
bool WriteListHeader(const QAviFile& file, int64_t position, uint32_t code, int64_t dataSize, uint32_t type)
{
    return WriteAt(file.Fd(), position, {BytesOf(ListHeader{code, static_cast<uint32_t>(kCodeSize + dataSize), type})});
}

bool WriteChunkHeader(const QAviFile& file, int64_t position, uint32_t code, int64_t size)
{
    return WriteAt(file.Fd(), position, {BytesOf(ChunkHeader{code, static_cast<uint32_t>(size)})});
}

bool Create(QAviFile& file, const char* path, int preallocatedSize)
{
    // A preallocated file gets its full size now and keeps moviStart at 0, which marks it as not
    // laid out yet.
    if (file.mode == Mode::Preallocated) {
        file.fileSize = preallocatedSize;
        if (ftruncate(file.Fd(), file.fileSize) != 0) {
            std::perror("truncate");
            return false;
        }
    } else {
        // With no streams yet the movi data would begin at 88 + 12 = 100. Each stream that is
        // added moves this on.
        file.moviStart = kStreamListsStart + kListHeaderSize;
        file.sideFile = OpenFor(file.mode, QAVISideFilePath(path).c_str());
        if (!file.sideFile) {
            std::perror("Open1");
            return false;
        }
    }
    // The two headers fill bytes 0 to 23, right up to the main header. Their sizes stay 0 until
    // WriteListSizes runs on closing.
    if (WriteAt(file.Fd(), 0, {BytesOf(ListHeader{kRiff, 0, kAvi}), BytesOf(ListHeader{kList, 0, kHdrl})}))
        return true;
    // Without a handle the side file has no owner to remove it.
    if (file.sideFile)
        std::remove(QAVISideFilePath(path).c_str());
    return false;
}

// Where the list of `type` at `position` ends, if it is there and lies within the file.
std::optional<int64_t> FindListEnd(const QAviFile& file, int64_t position, uint32_t type)
{
    const auto list = ReadAt<ListHeader>(file.Fd(), position);
    // The size counts the type code, so less than 4 cannot be a list.
    if (!list || list->code != kList || list->type != type || list->size < kCodeSize)
        return std::nullopt;
    const int64_t end = position + kChunkHeaderSize + Even(list->size);
    return end <= file.fileSize ? std::optional(end) : std::nullopt;
}

// Steps over one JUNK chunk at most and returns `position` unchanged if there is none. The result
// may lie behind the end of the file, so callers have to check it.
int64_t SkipJunk(const QAviFile& file, int64_t position)
{
    const auto chunk = ReadAt<ChunkHeader>(file.Fd(), position);
    return chunk && chunk->code == kJunk ? position + kChunkHeaderSize + Even(chunk->size) : position;
}

bool Refuse(const char* message)
{
    std::fputs(message, stdout);
    return false;
}

// Finds the areas of an existing file.
bool Load(QAviFile& file)
{
    file.fileSize = lseek(file.Fd(), 0, SEEK_END);
    const auto riff = ReadAt<ListHeader>(file.Fd(), 0);
    // Positions are handed to callers as int, hence the upper limit on the file size.
    if (!riff || riff->code != kRiff || riff->type != kAvi || file.fileSize > kMaxFileSize)
        return Refuse("AVI tag fail!\n");

    const auto hdrlEnd = FindListEnd(file, kHdrlPosition, kHdrl);
    if (!hdrlEnd || *hdrlEnd < kStreamListsStart)
        return Refuse("hdrl tag fail!\n");
    // Counts all that follows the main header in hdrl, not just the strl lists, so that
    // WriteListSizes gives the list its old extent again.
    file.streamListsUsed = *hdrlEnd - kStreamListsStart;
    // Counting stops at the first thing that is not a strl list or that reaches past the end of
    // hdrl.
    for (auto end = FindListEnd(file, kStreamListsStart, kStrl); end && *end <= *hdrlEnd;
         end = FindListEnd(file, *end, kStrl))
        ++file.streams;

    const int64_t moviList = SkipJunk(file, *hdrlEnd);
    const auto moviEnd = FindListEnd(file, moviList, kMovi);
    if (!moviEnd)
        return Refuse("movi tag fail!\n");
    file.moviStart = moviList + kListHeaderSize;

    file.indexStart = SkipJunk(file, *moviEnd) + kChunkHeaderSize;
    const auto index = ReadAt<ChunkHeader>(file.Fd(), file.indexStart - kChunkHeaderSize);
    if (!index || index->code != kIdx1 || index->size % kEntrySize != 0 ||
        file.indexStart + index->size > file.fileSize)
        return Refuse("idxl tag fail!\n");
    // A JUNK chunk behind the index is room for it to grow. Without one the limit is the end of
    // the index, and no entry can be added in Edit mode.
    file.indexLimit = std::min(SkipJunk(file, file.indexStart + index->size), file.fileSize);

    file.used = {*moviEnd - file.moviStart, index->size};
    // New chunks in Edit mode go behind the present ones, while reading starts at the front.
    if (file.mode == Mode::Edit)
        file.position = file.used;
    return true;
}

bool WriteListSizes(const QAviFile& file)
{
    // The list's data runs from the main header to the last stream list. Two streams of 124 bytes
    // give 64 + 248 = 312, stored as 316 with the type code.
    const int64_t headers = kStreamListsStart - kMainHeaderPosition + file.streamListsUsed;
    return WriteListHeader(file, 0, kRiff, file.fileSize - kListHeaderSize, kAvi) &&
           WriteListHeader(file, kHdrlPosition, kList, headers, kHdrl) &&
           WriteListHeader(file, file.moviStart - kListHeaderSize, kList, file.used.movi, kMovi);
}

// Copies the entries from the side file in blocks of up to 1024. `position` is where the idx1
// header goes, with the entries 8 bytes behind it.
bool AppendIndex(const QAviFile& file, int64_t position)
{
    if (!WriteChunkHeader(file, position, kIdx1, file.used.index))
        return false;
    std::array<uint8_t, 1024 * kEntrySize> entries;
    for (int64_t done = 0; done < file.used.index;) {
        const int64_t size = std::min(file.used.index - done, std::ssize(entries));
        if (!ReadAt(file.IndexFd(), done, entries.data(), size) ||
            !WriteAt(file.Fd(), position + kChunkHeaderSize + done,
                     {ByteView(entries).first(static_cast<size_t>(size))}))
            return false;
        done += size;
    }
    return true;
}

// A file whose index finds no room ends with its last whole chunk, which players can still read.
bool FinishPlain(QAviFile& file)
{
    const int64_t moviEnd = file.moviStart + file.used.movi;
    const bool indexed = AppendIndex(file, moviEnd);
    file.fileSize = indexed ? moviEnd + kChunkHeaderSize + file.used.index : moviEnd;
    // Also cuts off the remains of a chunk or an index whose writing failed, as used.movi counts
    // whole chunks alone.
    const bool cut = ftruncate(file.Fd(), file.fileSize) == 0;
    // The sizes come first in the condition so that they are written even when the index or the
    // cut has failed.
    return WriteListSizes(file) && cut && indexed;
}

// Writes just the header and leaves the old bytes behind it as the filler's content. A gap from
// 336 to 400 becomes a JUNK chunk of size 56. A gap under 8 bytes cannot hold a header and is left
// as it is.
bool CoverWithJunk(const QAviFile& file, int64_t from, int64_t to)
{
    const int64_t size = to - from - kChunkHeaderSize;
    return size < 0 || WriteChunkHeader(file, from, kJunk, size);
}

bool FinishInPlace(QAviFile& file)
{
    // The file was never laid out, so the movi list goes right behind the stream lists and gets no
    // room for chunks, and the index gets none for entries.
    if (file.moviStart == 0) {
        const int sizes[] = {static_cast<int>(file.streamListsUsed), 0, 0};
        if (QAVISetChunkSize(&file, sizes) != kAviOk)
            return false;
    }
    const int64_t indexChunk = file.indexStart - kChunkHeaderSize;
    // Each unused stretch between the areas becomes JUNK, so that a reader going from chunk to
    // chunk arrives at the next area. In Edit mode the last stretch ends at indexLimit, because
    // other data of the file may follow there.
    return WriteListSizes(file) &&
           CoverWithJunk(file, kStreamListsStart + file.streamListsUsed, file.moviStart - kListHeaderSize) &&
           CoverWithJunk(file, file.moviStart + file.used.movi, indexChunk) &&
           WriteChunkHeader(file, indexChunk, kIdx1, file.used.index) &&
           CoverWithJunk(file, file.indexStart + file.used.index,
                         file.mode == Mode::Edit ? file.indexLimit : file.fileSize);
}

} // namespace

std::string QAVISideFilePath(const std::string& path)
{
    return path + "_idx";
}

QAviFile* QAVIOpen(const char* path, int flags, int preallocatedSize)
{
    // 88 + 12 + 8 = 108 bytes hold the headers, an empty movi list and an empty index.
    constexpr int64_t kEmptyFileSize = kStreamListsStart + kListHeaderSize + kChunkHeaderSize;
    const auto mode = ModeOf(flags);
    if (!path || !mode || (mode == Mode::Preallocated && preallocatedSize < kEmptyFileSize))
        return nullptr;

    auto file = std::make_unique<QAviFile>();
    file->mode = *mode;
    file->file = OpenFor(*mode, path);
    if (!file->file) {
        std::perror("Open2");
        return nullptr;
    }
    const bool ready = flags & kAviWrite ? Create(*file, path, preallocatedSize) : Load(*file);
    // From here the caller owns the handle and has to give it to QAVIClose.
    return ready ? file.release() : nullptr;
}

// Frees the handle whatever the result, so it must not be used again even after a failure. The
// side file is closed but stays on disk for the caller to remove.
int QAVIClose(QAviFile* file)
{
    if (!file)
        return kAviBadArgument;
    const std::unique_ptr<QAviFile> owner(file);
    if (file->mode == Mode::Read)
        return kAviOk;
    const bool finished = file->mode == Mode::Plain ? FinishPlain(*file) : FinishInPlace(*file);
    // Some file systems tell of a failed write only now.
    const bool closed = close(file->file.Release()) == 0;
    return finished && closed ? kAviOk : kAviWriteFailed;
}
