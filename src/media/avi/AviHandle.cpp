#include "media/avi/AviHandle.h"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace Qiv::Avi {

bool WriteAt(int fd, int64_t position, std::initializer_list<ByteView> pieces)
{
    constexpr size_t kMaxPieces = 6;
    std::array<iovec, kMaxPieces> vectors{};
    size_t count = 0;
    for (const ByteView piece : pieces) {
        if (!piece.empty())
            vectors.at(count++) = {const_cast<uint8_t*>(piece.data()), piece.size()};
    }

    for (std::span rest(vectors.data(), count); !rest.empty();) {
        const ssize_t result = pwritev(fd, rest.data(), static_cast<int>(rest.size()), position);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        position += result;
        auto written = static_cast<size_t>(result);
        for (; !rest.empty() && written >= rest.front().iov_len; rest = rest.subspan(1))
            written -= rest.front().iov_len;
        if (!rest.empty())
            rest.front() = {static_cast<uint8_t*>(rest.front().iov_base) + written, rest.front().iov_len - written};
    }
    return true;
}

bool ReadAt(int fd, int64_t position, void* buffer, int64_t size)
{
    for (int64_t done = 0; done < size;) {
        const ssize_t result =
            pread(fd, static_cast<uint8_t*>(buffer) + done, static_cast<size_t>(size - done), position + done);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            return false;
        done += result;
    }
    return true;
}

uint32_t ChunkCode(int stream, uint32_t streamType)
{
    const uint32_t first = streamType == QAVIFourCC("vids")   ? QAVIFourCC("00dc")
                           : streamType == QAVIFourCC("auds") ? QAVIFourCC("00wb")
                                                              : QAVIFourCC("00gm");
    return first + (static_cast<uint32_t>(stream) << 8);
}

} // namespace Qiv::Avi

using namespace Qiv::Avi;

std::optional<int64_t> QAviFile::FindStreamList(int stream) const
{
    if (stream < 0 || stream >= streams)
        return std::nullopt;
    int64_t at = kStreamListsStart;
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
