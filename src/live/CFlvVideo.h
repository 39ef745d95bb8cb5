#pragma once

#include "live/Flv.h"
#include "media/codec/AnnexB.h"
#include "media/codec/CRunningTime.h"

#include <utility>

namespace Qiv::Live {

// Packs H.264 records, one tag a picture. A picture is sent only once the player has its parameter sets.
class CFlvVideo final : public CFlvTrack {
public:
    // Where the stream's other track has come to. When the camera's clock is set anew, the picture's time goes on
    // from there at the earliest, so that the two time lines resume together.
    using Floor = std::function<uint64_t()>;

    explicit CFlvVideo(Sink sink, Floor floor = {})
        : CFlvTrack(TagType::kVideo, std::move(sink)), m_floor(std::move(floor))
    {}

    void Restart() override { m_stream = {}; }
    void Put(const MediaRecord& record) override;

    VideoPosition Position() const { return m_stream.position; }

private:
    static constexpr unsigned kStampBits = 31;
    static constexpr uint64_t kUsualFrameMs = 40;

    struct Stream {
        Media::CRunningTime clock{kStampBits, 1000, kUsualFrameMs};
        VideoPosition position;
        uint32_t width = 0;
        uint32_t height = 0;
        Bytes sps; // Those that the player has; empty when it has none for the current size.
        Bytes pps;
        bool started = false;
        bool skipLogged = false; // Skipped records get one log line, until a picture goes out again.
    };

    void NoteSize(uint32_t width, uint32_t height);
    void ForgetParameterSets();
    bool SendFirstVideoTag(const MediaRecord& record, const Media::ParameterSets& found);
    void SendVideoTag(const MediaRecord& record, Media::NalUnits::Iterator firstSlice);
    CByteWriter& BeginVideoTag(const MediaRecord& record, uint8_t packetType);
    bool ShouldLogSkip() { return !std::exchange(m_stream.skipLogged, true); }

    Floor m_floor;
    Stream m_stream;
};

} // namespace Qiv::Live
