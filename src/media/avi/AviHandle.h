// What the files of the AVI library share. Not for its users.
#pragma once

#include "base/File.h"
#include "media/avi/AviFile.h"

#include <limits>
#include <optional>

namespace Qiv::Avi {

struct ChunkHeader {
    uint32_t code;
    uint32_t size;
};

struct ListHeader {
    uint32_t code; // "LIST" or "RIFF".
    uint32_t size;
    uint32_t type;
};

struct StreamList {
    ListHeader list;
    tagAviStreamHeader header;
    ChunkHeader formatChunk;
    QAviStreamFormatTag format;
};

constexpr uint32_t kRiff = QAVIFourCC("RIFF");
constexpr uint32_t kAvi = QAVIFourCC("AVI ");
constexpr uint32_t kList = QAVIFourCC("LIST");
constexpr uint32_t kHdrl = QAVIFourCC("hdrl");
constexpr uint32_t kStrl = QAVIFourCC("strl");
constexpr uint32_t kStrf = QAVIFourCC("strf");
constexpr uint32_t kMovi = QAVIFourCC("movi");
constexpr uint32_t kIdx1 = QAVIFourCC("idx1");
constexpr uint32_t kJunk = QAVIFourCC("JUNK");

constexpr int64_t kCodeSize = sizeof(uint32_t);
constexpr int64_t kChunkHeaderSize = sizeof(ChunkHeader);
constexpr int64_t kListHeaderSize = sizeof(ListHeader);
constexpr int64_t kStreamListSize = sizeof(StreamList);
constexpr int64_t kEntrySize = sizeof(tagAviIndex);
static_assert(kStreamListSize == 124);

constexpr int64_t kHdrlPosition = 12;
constexpr int64_t kMainHeaderPosition = 24;
constexpr int64_t kStreamListsStart = 88;
constexpr int64_t kMaxFileSize = std::numeric_limits<int32_t>::max();

constexpr int64_t Even(int64_t size)
{
    return size + (size & 1);
}

// Whether `size` bytes fill `room` or leave enough of it for the JUNK chunk that must cover the rest.
constexpr bool Fits(int64_t size, int64_t room)
{
    return size == room || size + kChunkHeaderSize <= room;
}

// "00dc", "01wb" and so on.
uint32_t ChunkCode(int stream, uint32_t streamType);

enum class Mode { Plain, Preallocated, Edit, Read };

struct Position {
    int64_t movi = 0;
    int64_t index = 0;
};

// A data chunk in the movi list, with the filler in front of it.
struct Chunk {
    uint32_t code = 0;
    int64_t length = 0;
    int64_t dataStart = 0; // In the file.
    int64_t fillerLength = 0;
    int64_t fillerStart = 0; // In the file.
    int64_t moviAfter = 0;
};

} // namespace Qiv::Avi

struct QAviFile {
    Qiv::Avi::Mode mode = Qiv::Avi::Mode::Read;
    Qiv::CFd file;
    Qiv::CFd sideFile; // Plain write mode only.
    int streams = 0;
    int64_t streamListsUsed = 0;
    // Where the chunks and the index entries begin. A preallocated file has neither before it is laid out.
    int64_t moviStart = 0;
    int64_t indexStart = 0;
    int64_t indexLimit = 0; // Where the room for the index ends,
    int64_t fileSize = 0;   // and the file. Plain write mode has no such bounds.
    Qiv::Avi::Position position;
    Qiv::Avi::Position used;

    int Fd() const { return file.Get(); }
    int IndexFd() const { return mode == Qiv::Avi::Mode::Plain ? sideFile.Get() : file.Get(); }

    // The file position of a stream's list, counting from 0.
    std::optional<int64_t> FindStreamList(int stream) const;
    std::optional<tagAviIndex> ReadEntry(int64_t indexPosition) const;
    // kAviOk, kAviEnd or kAviMalformed.
    int ReadChunk(int64_t moviPosition, Qiv::Avi::Chunk& chunk) const;
};
