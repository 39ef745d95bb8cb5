// Reads and searches any bytes as an AVI file, then edits it. An edit must neither resize it nor spoil it.
#include "base/CFd.h"
#include "media/avi/AviFile.h"

#include <sys/mman.h>

#include <cstdlib>
#include <vector>

namespace {

// The chunk code that Search looks for and that Edit writes its frame under.
constexpr uint32_t kVideo = QAVIFourCC("00dc");

// Reads chunk after chunk until a call no longer returns kAviOk. Only the first call can carry set
// as 1 and so name its own starting position; the loop clears it after each round.
void ReadChunks(QAviFile* file, int set, int position)
{
    std::vector<char> data(64), filler(16);
    for (int result = kAviOk; result == kAviOk; set = 0) {
        // The lengths go in as the room there is and come back as what was read, so they are set
        // again for each call. With 64 bytes of room, a successful read that reports 65 is an
        // overrun.
        int length = static_cast<int>(data.size()), fillerLength = static_cast<int>(filler.size()), key = 0;
        uint32_t code = 0;
        result = QAVIGetStreamDataAndIndex(file, &code, data.data(), &length, &key, filler.data(), &fillerLength, 0,
                                           set, &position, nullptr);
        if (result == kAviOk && length > static_cast<int>(data.size()))
            std::abort();
    }
}

void Search(QAviFile* file)
{
    // Only the backward search starts at 1000; the other two start at 0. Each hit is read from the
    // position found.
    for (const int how : {kAviFindMark, kAviFindPrevious, kAviFindNextKey}) {
        int position[2] = {};
        if (QAVIConditionIndexSearch(file, position, how, kVideo, how == kAviFindPrevious ? 1000 : 0) == kAviOk)
            ReadChunks(file, 1, position[0]);
    }
    QAviFrameMap frames;
    int found = 0;
    QAVISearchFrameIndexInfo(file, frames);
    QAVISeekToFrame(file, frames, 1, &found);
    ReadChunks(file, 0, 0);
}

void Edit(QAviFile* file)
{
    tagAviMainHeader main{};
    tagAviStreamHeader header{};
    QAviStreamFormatTag format{};
    uint32_t code = 0;
    // Stays 0 if no count is stored, and the update below then gets -1 as its stream index. The
    // structures start zeroed too, so a getter that fails still leaves defined values to write
    // back.
    int streams = 0;
    QAVIGetAviMainHeader(file, &main);
    QAVIGetStreamHeaderNum(file, &streams);
    QAVIGetStreamHeader(file, streams, &header, &format, &code);
    QAVIUpdateStreamHeader(file, streams - 1, &header, &format);
    QAVISetStreamHeader(file, &header, &format, &code);
    QAVISeek(file, kAviSeekEnd, nullptr);
    QAVISetStreamDataAndIndex(file, kVideo, "frame", 5, 1, nullptr, 0, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Qiv::CFd memory(memfd_create("avi", 0));
    if (write(memory.Get(), data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(memory.Get());

    // Bytes that are refused as an AVI file are a normal outcome, not a failure.
    QAviFile* file = QAVIOpen(path.c_str(), kAviEdit, 0);
    if (!file)
        return 0;
    // Searching goes first, so that it meets the input as it came and not the edited headers.
    Search(file);
    Edit(file);
    // The size is taken after the close, so that whatever closing writes counts as well, and the
    // file must then open again for reading.
    if (QAVIClose(file) != kAviOk || lseek(memory.Get(), 0, SEEK_END) != static_cast<off_t>(size) ||
        QAVIClose(QAVIOpen(path.c_str(), kAviRead, 0)) != kAviOk)
        std::abort();
    return 0;
}
