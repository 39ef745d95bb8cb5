// The FLV container: its header, and the frame around each tag.
#pragma once

#include "base/CByteWriter.h"
#include "base/MediaRecord.h"

#include <functional>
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

    bool operator==(const VideoPosition&) const = default;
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
    virtual void Put(const MediaRecord& record) = 0;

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
