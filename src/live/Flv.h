// The FLV container: its header, and the frame around each tag.
#pragma once

#include "base/CByteWriter.h"
#include "base/MediaRecord.h"
#include "live/Arrival.h"

#include <array>
#include <functional>
#include <optional>
#include <span>

namespace Qiv::Live {

// The header, followed by the size of the tag before the first, which is 0.
Bytes FlvHeader(bool hasVideo, bool hasAudio);

// How far the video of a stream has come: the time of its latest tag, and the camera's stamp for that picture.
struct VideoPosition {
    uint64_t timeMs = 0;
    uint64_t stamp = 0;
    // How often the camera's clock has started over on the stream: a stamp of another reading of it is not comparable.
    uint64_t clockStarts = 0;
    // How far the picture came after the one before, on the same clock; 0 for the first.
    uint64_t stepMs = 0;
    // Which reading of the camera's clock it is of, as noted when it came in (PictureArrival); 0 when not noted.
    uint64_t clock = 0;

    bool operator==(const VideoPosition&) const = default;
};

// The latest picture that a stream's video track sent of each of the last few readings of the camera's clock, so
// that sound of one of them is placed by its own pictures however far the video has gone on.
class CVideoPositions {
public:
    CVideoPositions() = default;
    // Of one reading of the clock alone.
    CVideoPositions(const VideoPosition& latest) { Note(latest); } // NOLINT(google-explicit-constructor)
    CVideoPositions(const std::optional<VideoPosition>& latest)    // NOLINT(google-explicit-constructor)
    {
        if (latest)
            Note(*latest);
    }

    void Note(const VideoPosition& position);
    // Null before the first picture.
    const VideoPosition* Latest() const { return m_count ? &m_positions[m_count - 1] : nullptr; }
    // Null when none of that clock was sent, or it is long gone.
    const VideoPosition* Of(uint64_t clock) const;

private:
    static constexpr size_t kClocks = 4;
    std::array<VideoPosition, kClocks> m_positions{}; // the oldest first
    size_t m_count = 0;
};

enum class TagType : uint8_t { kAudio = 8, kVideo = 9 };

// A tag is written between these two: its header, the data, and then its size, which also follows it.
CByteWriter& BeginFlvTag(CByteWriter& tag, TagType type, uint32_t timeMs);
void EndFlvTag(CByteWriter& tag);
// Sets the time of a tag written so.
void SetFlvTagTime(std::span<uint8_t> tag, uint32_t timeMs);

// Turns the records of one kind into tags, and hands each whole tag to a sink. It has no socket and no clock.
class CFlvTrack {
public:
    using Sink = std::function<void(ByteView tag)>;

    virtual ~CFlvTrack() = default;

    // Begins a new stream: the time starts over, and the sequence header is sent again.
    virtual void Restart() = 0;
    // `arrival` is what was noted of the record as it came in.
    virtual void Put(const MediaRecord& record, const Arrival& arrival) = 0;
    void Put(const MediaRecord& record) { Put(record, Arrival{}); }

protected:
    CFlvTrack(TagType type, Sink sink) : m_type(type), m_sink(std::move(sink)) {}

    const Sink& OwnSink() const { return m_sink; }

    // The tag's data is written between BeginTag and SendTag, which hands it to `sink`.
    CByteWriter& BeginTag(uint32_t timeMs);
    void SendTag() { SendTag(m_sink); }
    void SendTag(const Sink& sink);

private:
    TagType m_type;
    Sink m_sink;
    CByteWriter m_tag;
};

} // namespace Qiv::Live
