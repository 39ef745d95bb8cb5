/*
 * Gives the AVI tests a chunk type they can compare and print, and two ways to list chunks: from
 * an open handle's position on, or from a path, which opens the file, reads through the handle
 * version and closes it again.
 */
#pragma once

#include "media/avi/AviFile.h"

#include <ostream>
#include <vector>

namespace Qiv::Test {

inline constexpr uint32_t kVideoChunk = QAVIFourCC("00dc");
inline constexpr uint32_t kAudioChunk = QAVIFourCC("01wb");

struct AviChunk {
    uint32_t code = 0;
    std::string data;
    int key = 0;

    bool operator==(const AviChunk&) const = default;
    friend void PrintTo(const AviChunk& chunk, std::ostream* out)
    {
        *out << chunk.data.size() << " bytes of " << std::hex << chunk.code << (chunk.key ? ", key" : "");
    }
};

using AviChunks = std::vector<AviChunk>;

// The chunks from the handle's position on, as far as they can be read.
inline AviChunks ReadChunks(QAviFile* file)
{
    AviChunks chunks;
    for (;;) {
        // A chunk that does not fit this buffer ends the list just as the end of the file does, so
        // test chunks have to stay small.
        AviChunk chunk{.data = std::string(4096, '\0')};
        int length = static_cast<int>(chunk.data.size());
        if (QAVIGetStreamDataAndIndex(file, &chunk.code, chunk.data.data(), &length, &chunk.key, nullptr, nullptr, 0, 0,
                                      nullptr, nullptr) != kAviOk)
            return chunks;
        chunk.data.resize(length);
        chunks.push_back(std::move(chunk));
    }
}

inline AviChunks ReadChunks(const std::string& path)
{
    QAviFile* file = QAVIOpen(path.c_str(), kAviRead, 0);
    // Throwing keeps an unreadable file from passing for one without chunks.
    if (!file)
        throw std::runtime_error(path + " is no AVI file");
    AviChunks chunks = ReadChunks(file);
    QAVIClose(file);
    return chunks;
}

} // namespace Qiv::Test
