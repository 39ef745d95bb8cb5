/*
 * Finds stream lists, chunks and index entries in an open AVI file for the reading, searching and
 * writing code. Movi and index positions count from moviStart and indexStart, not from the start
 * of the file. ReadEntry and ReadChunk add those starts and refuse to go past `used`. Neither
 * moves the handle's own position.
 */
#include "media/avi/AviHandle.h"

namespace Qiv::Avi {

uint32_t ChunkCode(int stream, uint32_t streamType)
{
    const uint32_t first = streamType == QAVIFourCC("vids")   ? QAVIFourCC("00dc")
                           : streamType == QAVIFourCC("auds") ? QAVIFourCC("00wb")
                                                              : QAVIFourCC("00gm");
    // The stream number is added to the second character, so stream 1 of type auds gets 01wb.
    return first + (static_cast<uint32_t>(stream) << 8);
}

} // namespace Qiv::Avi

using namespace Qiv;
using namespace Qiv::Avi;

std::optional<int64_t> QAviFile::FindStreamList(int stream) const
{
    if (stream < 0 || stream >= streams)
        return std::nullopt;
    int64_t at = kStreamListsStart;
    // Steps by each list's stored size, because lists need not all be 124 bytes long.
    for (int skipped = 0; skipped < stream; ++skipped) {
        const auto list = ReadAt<ChunkHeader>(Fd(), at);
        if (!list)
            return std::nullopt;
        at += kChunkHeaderSize + Even(list->size);
    }
    return at;
}

std::optional<tagAviIndex> QAviFile::ReadEntry(int64_t indexPosition) const
{
    if (indexPosition < 0 || indexPosition + kEntrySize > used.index)
        return std::nullopt;
    return ReadAt<tagAviIndex>(IndexFd(), indexStart + indexPosition);
}

int QAviFile::ReadChunk(int64_t moviPosition, Chunk& chunk) const
{
    chunk = {};
    // Of several JUNK chunks in a row the last one is kept as the filler. An odd size has a pad
    // byte behind it, so a chunk of 5 bytes moves the position by 8 + 6 = 14.
    while (moviPosition < used.movi) {
        const auto header = ReadAt<ChunkHeader>(Fd(), moviStart + moviPosition);
        const int64_t data = moviPosition + kChunkHeaderSize;
        if (!header || data + Even(header->size) > used.movi)
            return kAviMalformed;
        moviPosition = data + Even(header->size);
        if (header->code == kJunk) {
            chunk.fillerStart = moviStart + data;
            chunk.fillerLength = header->size;
            continue;
        }
        chunk.code = header->code;
        chunk.length = header->size;
        chunk.dataStart = moviStart + data;
        chunk.moviAfter = moviPosition;
        return kAviOk;
    }
    return kAviEnd;
}
