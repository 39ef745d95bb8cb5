#pragma once

#include "live/Flv.h"
#include "media/codec/AnnexB.h"
#include "media/codec/CRunningTime.h"

#include <utility>

namespace Qiv::Live {

// What the tags of one H.264 picture hold alike for every player: the parameter sets before its first slice, and the
// tag that carries its slices, which differs only in its time. The first track that packs the record works them out
// for those that pack it after.
class CPictureUnits {
public:
    // The record changes or goes.
    void Forget() { m_known = false; }
    // Those of `record`, which must be the same as at the last call unless Forget came between.
    CPictureUnits& Of(const MediaRecord& record);

    const Media::ParameterSets& Sets() const { return m_sets; }
    bool HasSlice() const { return m_hasSlice; }
    // The tag of the slices at this time, valid until the next call.
    ByteView SlicesTag(uint32_t timeMs);

private:
    bool m_known = false;
    bool m_hasSlice = false;
    Media::ParameterSets m_sets; // views into the record
    CByteWriter m_tag;
};

// Packs H.264 records, one tag a picture. A picture is sent only once the player has its parameter sets.
class CFlvVideo final : public CFlvTrack {
public:
    // Where the stream's other track has come to with what came before this picture. When the camera's clock is set
    // anew, the picture's time goes on from there at the earliest, so that the two time lines resume together.
    using Floor = std::function<uint64_t(const Arrival& picture)>;

    explicit CFlvVideo(Sink sink, Floor floor = {})
        : CFlvTrack(TagType::kVideo, std::move(sink)), m_floor(std::move(floor))
    {}

    void Restart() override { m_stream = {}; }
    using CFlvTrack::Put;
    void Put(const MediaRecord& record, const Arrival& arrival) override;
    // The same, with what other tracks have worked out of this record, or will, and its tags handed to `sink`.
    void Put(const MediaRecord& record, const Arrival& arrival, CPictureUnits& picture, const Sink& sink);

    VideoPosition Position() const { return m_stream.position; }

private:
    static constexpr unsigned kStampBits = 31;
    static constexpr uint64_t kUsualFrameMs = 40;
    // A camera may stamp a picture up to about a frame before the one it sent last, and not have set its clock anew.
    static constexpr uint64_t kStampJitterMs = kUsualFrameMs;

    struct Stream {
        Media::CRunningTime clock{kStampBits, 1000, kUsualFrameMs, kStampJitterMs};
        VideoPosition position;
        uint32_t width = 0;
        uint32_t height = 0;
        Bytes sps; // Those that the player has; empty when it has none for the current size.
        Bytes pps;
        bool started = false;
        uint64_t pictures = 0;
        bool skipLogged = false; // Skipped records get one log line, until a picture goes out again.
    };

    // The time of one record's tags, worked out with the first of them: the stream moves on once a record.
    class CRecordTime {
    public:
        CRecordTime(CFlvVideo& track, const MediaRecord& record, const Arrival& arrival)
            : m_track(track), m_record(record), m_arrival(arrival)
        {}
        uint32_t operator()() { return m_time ? *m_time : *(m_time = m_track.NextTime(m_record, m_arrival)); }

    private:
        CFlvVideo& m_track;
        const MediaRecord& m_record;
        const Arrival& m_arrival;
        std::optional<uint32_t> m_time;
    };

    void NoteSize(uint32_t width, uint32_t height);
    void ForgetParameterSets();
    bool SendFirstVideoTag(const MediaRecord& record, const Media::ParameterSets& found, CRecordTime& time,
                           const Sink& sink);
    void SendVideoTag(CPictureUnits& picture, CRecordTime& time, const Sink& sink);
    CByteWriter& BeginVideoTag(const MediaRecord& record, uint8_t packetType, uint32_t timeMs);
    uint32_t NextTime(const MediaRecord& record, const Arrival& arrival);
    bool ShouldLogSkip() { return !std::exchange(m_stream.skipLogged, true); }

    Floor m_floor;
    Stream m_stream;
    CPictureUnits m_picture; // when no other track packs the record
};

} // namespace Qiv::Live
