#pragma once

#include "base/Bytes.h"
#include "media/decode/Mp4Timing.h"

#include <memory>
#include <optional>
#include <string>

struct AVFormatContext;

namespace Qiv::Media {

// Gives the samples of an MP4 file's first video and first audio track by number, each with the time at which the
// file shows it: edit lists and rendering offsets are followed, so the tracks keep the distance the file gives them.
// One thread at a time.
class CMp4Reader {
public:
    // A track that the file lacks has no samples.
    struct Track {
        int stream = -1;
        uint32_t id = 0;
        std::string entry; // The sample entry's four letters.
        uint32_t timeScale = 0;
        uint64_t duration = 0;
        uint32_t sampleCount = 0;
        double frameRate = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        Bytes config; // The body of "avcC", or the AudioSpecificConfig.
        Mp4Timing timing;
    };

    struct Sample {
        ByteView data;     // Valid until the next Read.
        int64_t shown = 0; // On the movie's time line, in the track's time scale; below 0 before play begins.
        uint64_t duration = 0;
        bool sync = false;
    };

    // A time in the track's time scale in ms, 0 for a time before play begins.
    static uint64_t Milliseconds(const Track& track, int64_t time);

    // Null unless `path` names a plain file that can be read as MP4.
    static std::unique_ptr<CMp4Reader> Open(const char* path);
    ~CMp4Reader();

    const Track& Video() const { return m_video; }
    const Track& Audio() const { return m_audio; }

    // Samples count from 1. Nothing when there is no such sample, or it does not lie inside the file.
    std::optional<Sample> Read(const Track& track, uint32_t number);
    bool IsSync(const Track& track, uint32_t number) const;

    // The body of the "moov" box, for what FFmpeg does not keep of it. Empty when it cannot be read.
    Bytes ReadMovieBox();

private:
    CMp4Reader() = default;

    AVFormatContext* m_format = nullptr;
    Track m_video;
    Track m_audio;
    Bytes m_sample;
};

} // namespace Qiv::Media
