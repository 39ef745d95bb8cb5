#pragma once

#include "base/CByteWriter.h"
#include "media/codec/Adts.h"
#include "media/codec/AnnexB.h"
#include "media/mp4/CMp4File.h"
#include "qiv/types.h"

namespace QivSdk::Model {

// What a video track is made from: the picture size, and the parameter sets without their start codes.
struct _MP4ENC_Metadata {
    uint32_t width = 0;
    uint32_t height = 0;
    Qiv::Bytes sps;
    Qiv::Bytes pps;
    Qiv::Bytes vps;
};

struct _MP4ENC_NaluUnit {
    int type = 0;
    Qiv::Media::NalUnit data;
};

// Writes Annex B frames, JPEG pictures and AAC frames into an MP4 file, adding each track when it is first
// needed. Times are in milliseconds. Start codes of three and of four bytes are recognised everywhere, so the
// "Ex" forms take the same input as the plain ones. One thread at a time.
class CMP4Encoder {
public:
    ~CMP4Encoder() { CloseMP4File(); }

    // Selects the brands of the next file.
    void SetH256Stream(bool h265) { m_h265 = h265; }
    // Closes any open file first. The last picture of a track lasts 1 / `frameRate`. Null on failure.
    Qiv::Media::CMp4File* CreateMP4File(const char* path, int timeScale, int frameRate);
    // False when the file could not be finished; true also when none is open.
    bool CloseMP4File();
    bool IsOpen() const { return m_hMp4file != nullptr; }
    // In whole seconds.
    int getMP4FileDuration() const;

    // Take the parameter sets out of a key frame: 1 when all were found, else 0.
    static int PraseMetadata(Qiv::ByteView frame, _MP4ENC_Metadata& metadata);
    static int PraseMetadataEx(Qiv::ByteView frame, _MP4ENC_Metadata& metadata)
    {
        return PraseMetadata(frame, metadata);
    }
    static int PraseH265Metadata(Qiv::ByteView frame, _MP4ENC_Metadata& metadata);

    // Add the video track unless the file has it: 1, or 0 on failure.
    int Write264Metadata(const _MP4ENC_Metadata* metadata);
    int Write265Metadata(const _MP4ENC_Metadata* metadata);

    // Write one frame as one sample, which lasts until the next. They return the frame's size; 0 when it has no
    // start code or the write failed; -1 for null data. `delay` is how long after `time` a reordered picture is shown.
    int WriteH264VideoData(Qiv::ByteView frame, uint64_t time, bool key)
    {
        return WriteH264VideoDataEx(frame, time, key);
    }
    int WriteH264VideoDataEx(Qiv::ByteView frame, uint64_t time, bool key, uint32_t delay = 0);
    int WriteH265VideoData(Qiv::ByteView frame, uint64_t time, bool key);
    // Returns `length`; 0 when the track cannot be added; -1 for a null record or a failed write.
    int WriteMJVideoData(const QIVDEC_DATA* record, int length, uint64_t time);

    // Write one AAC frame, raw or behind its ADTS header: 0, or -1. The first frame's `duration` (in samples),
    // `config` and `sampleRate` describe the track.
    int WriteRawAudioData(Qiv::ByteView frame, int duration, Qiv::Media::AacConfig config, int sampleRate);
    int WriteH264AudioData(Qiv::ByteView adtsFrame, int duration, Qiv::Media::AacConfig config, int sampleRate);
    int WriteH264AudioDataEx(Qiv::ByteView adtsFrame, Qiv::Media::AacConfig config, int sampleRate);

    // Where the sound begins against the pictures, in ms: later when positive, and when negative, what comes before
    // the first picture is not played. For the file being written.
    void SetAudioOffset(int64_t milliseconds) { m_tracks.audioOffset = milliseconds; }

    // How long a JPEG picture lasts: the gap, at most 1000, and 33 when time has stepped back.
    static uint64_t GetFrmDiffTm(uint64_t now, uint64_t last);

    // Find the next unit at or behind `offset`. They return the bytes from `offset` to its end, or 0.
    static size_t ReadOneNaluFromBuf(Qiv::ByteView buffer, size_t offset, _MP4ENC_NaluUnit& unit);
    static size_t ReadOneNaluFromBufEx(Qiv::ByteView buffer, size_t offset, _MP4ENC_NaluUnit& unit);
    static size_t ReadOneH265NaluFromBuf(Qiv::ByteView buffer, size_t offset, _MP4ENC_NaluUnit& unit);

private:
    using TrackId = Qiv::Media::CMp4File::TrackId;
    enum class Role { kPicture, kParameterSet, kOmitted };
    enum class Content { kNothing, kHeadersOnly, kPicture };

    struct Tracks {
        TrackId video = 0;
        TrackId audio = 0;
        TrackId jpeg = 0;
        uint64_t lastVideoTime = 0;
        uint64_t lastJpegTime = 0;
        int64_t audioOffset = 0;
        _MP4ENC_Metadata metadata;
        bool setsInSamples = false;
        Qiv::CByteWriter sample;
    };

    static Role RoleInH264(Qiv::Media::NalUnit unit);
    static Role RoleInH265(Qiv::Media::NalUnit unit);

    TrackId AddVideoTrack(Qiv::Media::Mp4Track::Kind kind, uint32_t width, uint32_t height, Qiv::Bytes config = {});
    int KeepVideoTrack(TrackId track, const _MP4ENC_Metadata& metadata);
    int WriteVideo(const char* caller, Role (*roleOf)(Qiv::Media::NalUnit), Qiv::ByteView frame, uint64_t time,
                   bool key, uint32_t delay);
    Content GatherSample(Role (*roleOf)(Qiv::Media::NalUnit), Qiv::ByteView frame);
    bool BelongsInSample(Qiv::Media::NalUnit parameterSet);
    uint64_t Ticks(uint64_t milliseconds) const;

    std::unique_ptr<Qiv::Media::CMp4File> m_hMp4file;
    Tracks m_tracks;
    uint32_t m_timeScale = 0;
    uint32_t m_frameRate = 0;
    bool m_h265 = false;
};

} // namespace QivSdk::Model
