// Writing the headers and chunks of an AVI file.
#include "media/avi/AviHandle.h"

#include <algorithm>

using namespace Qiv;
using namespace Qiv::Avi;

namespace {

// Covers the null check too, so callers need no separate one.
bool IsWritable(const QAviFile* file)
{
    return file && file->mode != Mode::Read;
}

int ResultOf(bool written)
{
    return written ? kAviOk : kAviWriteFailed;
}

StreamList MakeStreamList(const tagAviStreamHeader& header, const QAviStreamFormatTag& format)
{
    return {{kList, kStreamListSize - kChunkHeaderSize, kStrl}, header, {kStrf, sizeof format}, format};
}

bool HasRoomForStream(const QAviFile& file)
{
    // The chunks begin right behind the stream lists here, so another list would overwrite the
    // first of them.
    if (file.mode == Mode::Plain)
        return file.used.movi == 0;
    const int64_t end = kStreamListsStart + file.streamListsUsed + kStreamListSize;
    // Before the layout is set, a movi list header and an index header must still fit behind the
    // new list.
    if (file.moviStart == 0)
        return end + kListHeaderSize + kChunkHeaderSize <= file.fileSize;
    return Fits(end, file.moviStart - kListHeaderSize);
}

// Measures from the current position and not from the end of the data, because writing after a
// seek replaces what is there. A preallocated file that is not laid out has indexStart 0 and so no
// room for a chunk.
bool HasRoomForChunk(const QAviFile& file, int64_t size, int moviLimit)
{
    const int64_t moviEnd = file.moviStart + file.position.movi + size;
    const int64_t indexSize = file.position.index + kEntrySize;
    // The limit is compared with where the chunk starts, so the last one may reach past it. The
    // second test keeps room for the index, which is appended on closing. The other modes ignore
    // `moviLimit`.
    if (file.mode == Mode::Plain)
        return file.position.movi <= moviLimit && moviEnd + kChunkHeaderSize + indexSize <= kMaxFileSize;
    return Fits(moviEnd, file.indexStart - kChunkHeaderSize) && file.indexStart + indexSize <= file.indexLimit;
}

ByteView PaddingFor(int length)
{
    // Static because the returned view points at it after the function has ended.
    static constexpr uint8_t kZero{};
    return {&kZero, static_cast<size_t>(length % 2)};
}

} // namespace

// `sizes` gives the bytes for the stream lists, the chunks and the index entries. With 248, 1000
// and 160 the chunks start at 88 + 248 + 12 = 348, the entries at 348 + 1000 + 8 = 1356, and the
// limit is 1516. The layout can be changed until the first chunk is written.
int QAVISetChunkSize(QAviFile* file, const int sizes[3])
{
    if (!file || file->mode != Mode::Preallocated || file->used.movi != 0 || !sizes ||
        std::any_of(sizes, sizes + 3, [](int size) { return size < 0 || size % 2 != 0; }))
        return kAviBadArgument;

    const int64_t moviStart = kStreamListsStart + sizes[0] + kListHeaderSize;
    const int64_t indexStart = moviStart + sizes[1] + kChunkHeaderSize;
    // Room that is left over must be able to hold a JUNK header, or CoverWithJunk could not fill
    // it on closing.
    if (!Fits(file->streamListsUsed, sizes[0]) || !Fits(0, sizes[1]) || indexStart + sizes[2] > file->fileSize)
        return kAviNoRoom;
    if (!WriteAt(file->Fd(), moviStart - kListHeaderSize, {BytesOf(ListHeader{kList, 0, kMovi})}) ||
        !WriteAt(file->Fd(), indexStart - kChunkHeaderSize, {BytesOf(ChunkHeader{kIdx1, 0})}))
        return kAviWriteFailed;

    file->moviStart = moviStart;
    file->indexStart = indexStart;
    file->indexLimit = indexStart + sizes[2];
    return kAviOk;
}

int QAVISetAviMainHeader(QAviFile* file, const tagAviMainHeader* header)
{
    if (!IsWritable(file) || !header)
        return kAviBadArgument;
    return ResultOf(WriteAt(file->Fd(), kMainHeaderPosition, {BytesOf(*header)}));
}

int QAVISetStreamHeader(QAviFile* file, const tagAviStreamHeader* header, const QAviStreamFormatTag* format,
                        uint32_t* code)
{
    if (!IsWritable(file) || !header || !format || !code)
        return kAviBadArgument;
    if (!HasRoomForStream(*file))
        return kAviNoRoom;

    // In plain write mode the movi list begins right behind the last stream list.
    const bool plain = file->mode == Mode::Plain;
    const ListHeader movi{kList, 0, kMovi};
    const int64_t position = kStreamListsStart + file->streamListsUsed;
    // In plain write mode the movi header is written along with each list, and the next stream's
    // list overwrites it. The first stream puts the chunks at 88 + 124 + 12 = 224.
    if (!WriteAt(file->Fd(), position, {BytesOf(MakeStreamList(*header, *format)), plain ? BytesOf(movi) : ByteView()}))
        return kAviWriteFailed;
    if (plain)
        file->moviStart = position + kStreamListSize + kListHeaderSize;
    file->streamListsUsed += kStreamListSize;
    *code = ChunkCode(file->streams++, header->type);
    return kAviOk;
}

int QAVIUpdateStreamHeader(QAviFile* file, int stream, const tagAviStreamHeader* header,
                           const QAviStreamFormatTag* format)
{
    if (!IsWritable(file) || !header || !format)
        return kAviBadArgument;
    // Streams count from 0 here, while QAVIGetStreamHeader counts them from 1.
    const auto position = file->FindStreamList(stream);
    if (!position)
        return kAviBadArgument;

    // A list from another writer may have another size, and ours would not take its place.
    const StreamList list = MakeStreamList(*header, *format);
    const auto present = ReadAt<ListHeader>(file->Fd(), *position);
    if (!present || present->size != list.list.size)
        return kAviMalformed;
    return ResultOf(WriteAt(file->Fd(), *position, {BytesOf(list)}));
}

int QAVISetStreamDataAndIndex(QAviFile* file, uint32_t code, const void* data, int length, int key, const void* filler,
                              int fillerLength, int moviLimit)
{
    if (!filler)
        fillerLength = 0;
    if (!IsWritable(file) || !data || length < 0 || fillerLength < 0)
        return kAviBadArgument;
    // A first chunk of 5 bytes with a filler of 12 takes 20 + 8 + 6 = 34 bytes, and the next one
    // starts at movi position 34.
    const int64_t fillerSize = fillerLength > 0 ? kChunkHeaderSize + Even(fillerLength) : 0;
    const int64_t size = fillerSize + kChunkHeaderSize + Even(length);
    if (!HasRoomForChunk(*file, size, moviLimit))
        return kAviNoRoom;

    Position& at = file->position;
    // Whatever lay behind the position is given up before it is overwritten. If a write fails,
    // `used` ends before the broken chunk and the position has not moved, so the next attempt
    // writes over it.
    file->used = at;
    const ChunkHeader junk{kJunk, static_cast<uint32_t>(Even(fillerLength))};
    const ChunkHeader header{code, static_cast<uint32_t>(length)};
    // The offset points at the filler if there is one, not at the data chunk, so a seek to this
    // entry reads both. The length is the one without the pad byte.
    const tagAviIndex entry{code, key ? kAviKeyFrame : 0, static_cast<uint32_t>(kCodeSize + at.movi), header.size};
    if (!WriteAt(file->Fd(), file->moviStart + at.movi,
                 {fillerSize > 0 ? BytesOf(junk) : ByteView(), AsBytes(filler, fillerLength), PaddingFor(fillerLength),
                  BytesOf(header), AsBytes(data, length), PaddingFor(length)}) ||
        !WriteAt(file->IndexFd(), file->indexStart + at.index, {BytesOf(entry)}))
        return kAviWriteFailed;

    at.movi += size;
    at.index += kEntrySize;
    file->used = at;
    return kAviOk;
}

// Changes the handle alone. The file changes when new lists or chunks are written and when
// QAVIClose stores the new sizes; the areas keep their places and limits.
int QAVIReset(QAviFile* file, int what)
{
    if (!file || file->mode != Mode::Edit)
        return kAviBadArgument;
    if (what & kAviResetStreams) {
        file->streams = 0;
        file->streamListsUsed = 0;
    }
    if (what & kAviResetMovi)
        file->used.movi = file->position.movi = 0;
    if (what & kAviResetIndex)
        file->used.index = file->position.index = 0;
    return kAviOk;
}
