/*
 * Writes H.264, H.265 or JPEG pictures and AAC sound into one MP4 file. CreateMP4File comes first;
 * H.264 and H.265 then need their parameter sets through the metadata calls, which make the video
 * track, while JPEG and audio tracks are made by their first frame. An H.264 or H.265 frame is
 * split into units, those worth keeping gather in a sample, and a frame that has a picture writes
 * it out. Tracks and waiting units sit in m_tracks, which CloseMP4File empties for the next file.
 * Video times come in milliseconds and are stored as ticks of the file's time scale.
 */
#include "media/mp4/CMP4Encoder.h"

#include "base/CQivLog.h"
#include "media/codec/AvcConfig.h"

#include <algorithm>
#include <utility>

namespace QivSdk::Model {

using namespace Qiv;
using namespace Qiv::Media;

namespace {

bool CanParse(ByteView frame)
{
    constexpr size_t kShortestFrame = 4;
    if (!frame.data())
        QIV_LOG_ERROR("PraseMetadata: pData is NULL!!");
    else if (frame.size() < kShortestFrame)
        QIV_LOG_ERROR("PraseMetadata: size less than 4 !!");
    return frame.size() >= kShortestFrame;
}

int StoreSets(const ParameterSets& sets, bool needsVps, _MP4ENC_Metadata& metadata)
{
    metadata.vps = ToBytes(sets.vps);
    metadata.sps = ToBytes(sets.sps);
    metadata.pps = ToBytes(sets.pps);
    if (!sets.sps.empty() && !sets.pps.empty() && !(needsVps && sets.vps.empty()))
        return 1;
    QIV_LOG_ERROR("PraseMetadata failed!!");
    return 0;
}

size_t ReadOneNalu(ByteView buffer, size_t offset, int (*typeOf)(NalUnit), _MP4ENC_NaluUnit& unit)
{
    constexpr size_t kStartCodeSize = 4;
    if (buffer.size() <= kStartCodeSize || offset >= buffer.size())
        return 0;
    const NalUnit found = *NalUnits(buffer.subspan(offset)).begin();
    if (found.empty())
        return 0;
    unit = {typeOf(found), found};
    // The count runs from `offset` to the end of the unit, start code included, so adding it to
    // `offset` leads to the next one. A 20-byte unit behind a 4-byte start code gives 24; 0 ends
    // the walk.
    return found.data() + found.size() - &buffer[offset];
}

} // namespace

CMp4File* CMP4Encoder::CreateMP4File(const char* path, int timeScale, int frameRate)
{
    // An earlier file is finished before m_timeScale changes, since its audio offset is still to
    // be converted with its own scale.
    CloseMP4File();
    if (!path) {
        QIV_LOG_ERROR("CreateMP4File: pFileName is NULL!!");
        return nullptr;
    }
    if (timeScale > 0 && frameRate > 0)
        m_hMp4file = CMp4File::Create(path, timeScale, m_h265);
    if (!m_hMp4file)
        QIV_LOG_ERROR("CreateMP4File: Open file: %s failed!!", path);
    m_timeScale = timeScale;
    m_frameRate = frameRate;
    return m_hMp4file.get();
}

bool CMP4Encoder::CloseMP4File()
{
    // The members are emptied before the file is finished, so the encoder is ready for another
    // file whatever Close returns. Parameter sets still waiting for a picture are dropped here.
    const Tracks tracks = std::exchange(m_tracks, {});
    const auto file = std::move(m_hMp4file);
    if (!file)
        return true;
    constexpr int64_t kLongestOffset = INT32_MAX;
    // The offset is in milliseconds; 500 at a scale of 90000 makes 45000 ticks. The clamp keeps
    // the product within 64 bits.
    file->AddTrackEdit(tracks.audio,
                       std::clamp(tracks.audioOffset, -kLongestOffset, kLongestOffset) * m_timeScale / 1000);
    file->AddTrackEdit(tracks.video);
    return file->Close();
}

int CMP4Encoder::getMP4FileDuration() const
{
    if (m_hMp4file)
        return static_cast<int>(m_hMp4file->Duration() / m_timeScale);
    QIV_LOG_ERROR("getMP4FileDuration: m_hMp4file is NULL!!");
    return 0;
}

int CMP4Encoder::PraseMetadata(ByteView frame, _MP4ENC_Metadata& metadata)
{
    return CanParse(frame) ? StoreSets(FindH264ParameterSets(frame), false, metadata) : 0;
}

int CMP4Encoder::PraseH265Metadata(ByteView frame, _MP4ENC_Metadata& metadata)
{
    return CanParse(frame) ? StoreSets(FindH265ParameterSets(frame), true, metadata) : 0;
}

int CMP4Encoder::Write264Metadata(const _MP4ENC_Metadata* metadata)
{
    if (!m_hMp4file || !metadata)
        return 0;
    // The first metadata fixes the track for the life of the file. Later calls succeed without
    // changing anything.
    if (m_tracks.video)
        return 1;
    const Bytes config = BuildAvcConfig(metadata->sps, metadata->pps);
    const TrackId track =
        config.empty() ? 0 : AddVideoTrack(Mp4Track::Kind::kH264, metadata->width, metadata->height, config);
    return KeepVideoTrack(track, *metadata);
}

int CMP4Encoder::Write265Metadata(const _MP4ENC_Metadata* metadata)
{
    if (!m_hMp4file || !metadata)
        return 0;
    if (m_tracks.video)
        return 1;
    const auto [shortest, longest] = std::minmax({metadata->vps.size(), metadata->sps.size(), metadata->pps.size()});
    // The H.265 configuration stores each set's length in 16 bits, and a decoder needs all three
    // kinds.
    const bool usable = shortest > 0 && longest <= UINT16_MAX;
    const TrackId track = usable ? AddVideoTrack(Mp4Track::Kind::kH265, metadata->width, metadata->height) : 0;
    m_hMp4file->AddH265VPS(track, metadata->vps);
    m_hMp4file->AddH265SPS(track, metadata->sps);
    m_hMp4file->AddH265PPS(track, metadata->pps);
    return KeepVideoTrack(track, *metadata);
}

CMP4Encoder::TrackId CMP4Encoder::AddVideoTrack(Mp4Track::Kind kind, uint32_t width, uint32_t height, Bytes config)
{
    // A sample entry has 16 bits for each side. The default duration below is one frame's share of
    // a second: 90000 / 25 = 3600 ticks.
    if (!m_hMp4file || std::max(width, height) > UINT16_MAX)
        return 0;
    return m_hMp4file->AddTrack({kind, m_timeScale, m_timeScale / m_frameRate, static_cast<uint16_t>(width),
                                 static_cast<uint16_t>(height), std::move(config)});
}

int CMP4Encoder::KeepVideoTrack(TrackId track, const _MP4ENC_Metadata& metadata)
{
    if (!track) {
        QIV_LOG_ERROR("CreateMP4File: Add video track failed!!");
        return 0;
    }
    m_tracks.video = track;
    m_tracks.metadata = metadata;
    return 1;
}

CMP4Encoder::Role CMP4Encoder::RoleInH264(NalUnit unit)
{
    const int type = H264::TypeOf(unit);
    if (type == H264::kSps || type == H264::kPps)
        return Role::kParameterSet;
    // Any type not listed counts as a picture, and so completes a sample. Only the listed ones
    // wait or are left out.
    return type == H264::kSei || type == H264::kDelimiter ? Role::kOmitted : Role::kPicture;
}

CMP4Encoder::Role CMP4Encoder::RoleInH265(NalUnit unit)
{
    const int type = H265::TypeOf(unit);
    if (type == H265::kVps || type == H265::kSps || type == H265::kPps)
        return Role::kParameterSet;
    return type == H265::kPrefixSei || type == H265::kDelimiter ? Role::kOmitted : Role::kPicture;
}

int CMP4Encoder::WriteH264VideoDataEx(ByteView frame, uint64_t time, bool key, uint32_t delay)
{
    return WriteVideo("WriteH264VideoData", RoleInH264, frame, time, key, delay);
}

int CMP4Encoder::WriteH265VideoData(ByteView frame, uint64_t time, bool key)
{
    return WriteVideo("WriteH265VideoData", RoleInH265, frame, time, key, 0);
}

int CMP4Encoder::WriteVideo(const char* caller, Role (*roleOf)(NalUnit), ByteView frame, uint64_t time, bool key,
                            uint32_t delay)
{
    if (!frame.data()) {
        QIV_LOG_ERROR("%s: pData is NULL!!", caller);
        return -1;
    }
    const auto content = GatherSample(roleOf, frame);
    // A frame without a picture reports its full size as taken, though nothing is in the file yet;
    // any sets it left behind go out with the next picture.
    if (content != Content::kPicture)
        return content == Content::kNothing ? 0 : static_cast<int>(frame.size());

    const bool written =
        m_hMp4file && m_hMp4file->WriteSample(m_tracks.video, m_tracks.sample.View(), key, Ticks(delay));
    // Cleared after a failure too, or the next picture would be appended to this one.
    m_tracks.sample.Clear();
    if (!written) {
        QIV_LOG_ERROR("%s: MP4WriteSample failed!!", caller);
        return 0;
    }
    const uint64_t last = std::exchange(m_tracks.lastVideoTime, time);
    // How long a picture lasts is known only when the next one comes, so the gap goes to the
    // sample before this one. Times of 1000 and 1040 ms at a scale of 90000 give 3600 ticks; a
    // step back counts by its size.
    m_hMp4file->SetDurationBeforeLast(m_tracks.video, Ticks(std::max(time, last) - std::min(time, last)));
    return static_cast<int>(frame.size());
}

// Appends the units worth keeping to the sample. Those of a frame without a picture wait there for the next.
CMP4Encoder::Content CMP4Encoder::GatherSample(Role (*roleOf)(NalUnit), ByteView frame)
{
    Content content = Content::kNothing;
    for (const NalUnit unit : NalUnits(frame)) {
        const Role role = roleOf(unit);
        // MP4 has a 4-byte length where the stream has a start code. BelongsInSample is asked only
        // about parameter sets, as its answer changes state.
        if (role == Role::kPicture || (role == Role::kParameterSet && BelongsInSample(unit)))
            m_tracks.sample.U32Be(unit.size()).Append(unit);
        content = std::max(content, role == Role::kPicture ? Content::kPicture : Content::kHeadersOnly);
    }
    return content;
}

// The track's description holds the first key frame's sets. Once the stream brings another, the pictures cannot be
// decoded without it, nor later ones without being told of a change back.
bool CMP4Encoder::BelongsInSample(NalUnit parameterSet)
{
    const auto equals = [&](const Bytes& known) { return std::ranges::equal(parameterSet, known); };
    const _MP4ENC_Metadata& known = m_tracks.metadata;
    // The `|=` makes the answer stick: sets equal to a known one stay out until the first that
    // matches none of the three, and from then on every set goes in, old ones included.
    return m_tracks.setsInSamples |= !equals(known.vps) && !equals(known.sps) && !equals(known.pps);
}

int CMP4Encoder::WriteMJVideoData(const QIVDEC_DATA* record, int length, uint64_t time)
{
    if (!record || length <= 0)
        return -1;
    if (!m_tracks.jpeg)
        m_tracks.jpeg = AddVideoTrack(Mp4Track::Kind::kJpeg, record->width, record->height);
    if (!m_tracks.jpeg) {
        QIV_LOG_ERROR("add video track failed.\n");
        return 0;
    }
    if (!m_hMp4file->WriteSample(m_tracks.jpeg, AsBytes(record + 1, length), true)) {
        QIV_LOG_ERROR("Write sample fail.\n");
        return -1;
    }
    const uint64_t last = std::exchange(m_tracks.lastJpegTime, time);
    m_hMp4file->SetDurationBeforeLast(m_tracks.jpeg, Ticks(GetFrmDiffTm(time, last)));
    return length;
}

uint64_t CMP4Encoder::GetFrmDiffTm(uint64_t now, uint64_t last)
{
    constexpr uint64_t kAfterStepBack = 33;
    constexpr uint64_t kLongest = 1000;
    // A clock that steps back gives 33 ms and a long pause at most 1000, so one odd time cannot
    // stretch the track: 5000 after 1000 gives 1000, not 4000.
    return now < last ? kAfterStepBack : std::min(now - last, kLongest);
}

uint64_t CMP4Encoder::Ticks(uint64_t milliseconds) const
{
    return std::min<uint64_t>(milliseconds, UINT32_MAX) * m_timeScale / 1000;
}

int CMP4Encoder::WriteRawAudioData(ByteView frame, int duration, AacConfig config, int sampleRate)
{
    // The first frame makes the track, and the duration, config and rate passed with later ones
    // are not used. With the sample rate as time scale, durations count samples.
    if (!m_tracks.audio && m_hMp4file && duration > 0 && sampleRate > 0)
        m_tracks.audio = m_hMp4file->AddTrack({.kind = Mp4Track::Kind::kAac,
                                               .timeScale = static_cast<uint32_t>(sampleRate),
                                               .defaultDuration = static_cast<uint32_t>(duration),
                                               .config = ToBytes(config)});
    if (!m_tracks.audio) {
        QIV_LOG_ERROR("WriteH264AudioData: Add audio track failed!!");
        return -1;
    }
    if (!m_hMp4file->WriteSample(m_tracks.audio, frame, true)) {
        QIV_LOG_ERROR("WriteH264AudioData: MP4WriteSample failed!!");
        return -1;
    }
    return 0;
}

int CMP4Encoder::WriteH264AudioData(ByteView adtsFrame, int duration, AacConfig config, int sampleRate)
{
    CADTSParser header;
    // A frame with nothing behind its ADTS header is refused. The header is cut off because MP4
    // keeps raw AAC and has the configuration in the track.
    if (!header.Init(adtsFrame) || adtsFrame.size() <= header.GetHeaderLength())
        return -1;
    return WriteRawAudioData(adtsFrame.subspan(header.GetHeaderLength()), duration, config, sampleRate);
}

int CMP4Encoder::WriteH264AudioDataEx(ByteView adtsFrame, AacConfig config, int sampleRate)
{
    return WriteH264AudioData(adtsFrame, kAacFrameSamples, config, sampleRate);
}

size_t CMP4Encoder::ReadOneNaluFromBuf(ByteView buffer, size_t offset, _MP4ENC_NaluUnit& unit)
{
    return ReadOneNalu(buffer, offset, H264::TypeOf, unit);
}

size_t CMP4Encoder::ReadOneNaluFromBufEx(ByteView buffer, size_t offset, _MP4ENC_NaluUnit& unit)
{
    return ReadOneNalu(buffer, offset, H264::TypeOf, unit);
}

size_t CMP4Encoder::ReadOneH265NaluFromBuf(ByteView buffer, size_t offset, _MP4ENC_NaluUnit& unit)
{
    return ReadOneNalu(buffer, offset, H265::TypeOf, unit);
}

} // namespace QivSdk::Model
