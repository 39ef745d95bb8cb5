/*
 * Takes numbered samples from CMp4Reader and hands them out behind a header. Video samples are
 * rewritten to Annex B form in m_frame, then either copied out or decoded; both ways move the same
 * video position. Audio samples are decoded into m_decoded, mixed to mono into m_play.sound and
 * handed out from there in pieces. The public methods defined here lock m_mutex, and the private
 * ones count on that lock being held.
 */
#include "media/decode/CMP4Decoder.h"

#include "base/CQivLog.h"
#include "base/Locks.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <utility>

namespace QivSdk::Model {

using namespace Qiv;
using Media::CMp4Reader;

namespace {

// The video decoder is told this size too, since ReadH264VideoData writes the header over the
// start of the block that the decoder gives.
constexpr size_t kHeaderSize = sizeof(QIVDEC_DATA);
constexpr std::array<uint8_t, 4> h264_delimiter = {0, 0, 0, 1};

// The parameter sets of an "avcC" box in Annex B form. Stores the size of the samples' unit lengths.
Bytes GetVideoStreamHeader(ByteView avcConfig, size_t& lengthSize)
{
    constexpr size_t kVersionAndProfileSize = 4;
    constexpr uint8_t kSpsCountMask = 0x1F;
    constexpr uint8_t kPpsCountMask = 0xFF;

    CByteReader config(avcConfig);
    config.Skip(kVersionAndProfileSize);
    // The low two bits hold the size less one: 0xFF gives 4.
    lengthSize = (config.U8() & 3) + 1;
    CByteWriter sets;
    // The SPS count shares its byte with reserved bits, so 0xE1 means one set. The PPS count has
    // its byte to itself.
    for (const uint8_t mask : {kSpsCountMask, kPpsCountMask}) {
        for (int count = config.U8() & mask; count > 0; --count)
            sets.Append(h264_delimiter).Append(config.Take(config.U16Be()));
    }
    // A config that ends early gives no sets at all, but lengthSize is stored all the same, so the
    // samples are still split into units.
    return config.Ok() ? sets.Take() : Bytes();
}

// Replaces the length before each unit by a start code: with lengthSize 4, 00 00 00 02 65 88
// becomes 00 00 00 01 65 88. `lengthSize` must not be 0, or the loop would not end.
void AppendAnnexB(CByteWriter& frame, ByteView sample, size_t lengthSize)
{
    for (CByteReader units(sample); units.Remaining() >= lengthSize;) {
        size_t length = 0;
        for (const uint8_t byte : units.Take(lengthSize))
            length = length << 8 | byte;
        // A length that runs past the sample is cut to what remains, so the last unit may be
        // short.
        frame.Append(h264_delimiter).Append(units.Take(std::min(length, units.Remaining())));
    }
}

// `out` needs room for the header and all of `data`. The header's length is set here, so callers
// may leave it out.
void WriteRecord(unsigned char* out, QIVDEC_DATA header, ByteView data)
{
    header.length = data.size();
    std::ranges::copy(data, std::ranges::copy(BytesOf(header), out).out);
}

} // namespace

bool CMP4Decoder::CreateMP4File(const char* path)
{
    if (!path)
        return false;
    CAutoLock lock(m_mutex);
    // Comes before the open, so that a path that fails leaves no file open rather than the old
    // one.
    Reset();
    m_play.file = CMp4Reader::Open(path);
    if (!m_play.file)
        return false;
    // A stream below 0 marks a track that the file lacks. A file with neither track still opens.
    if (m_play.file->Video().stream >= 0)
        OpenVideoTrack();
    if (m_play.file->Audio().stream >= 0)
        OpenAudioTrack();
    return true;
}

void CMP4Decoder::CloseMP4File()
{
    CAutoLock lock(m_mutex);
    Reset();
}

void CMP4Decoder::Reset()
{
    m_play = {};
    RestartVideo();
    // The exchange makes sure that FreeDecoder runs once for each decoder that was opened.
    if (std::exchange(m_audioOpen, false))
        m_audioDecoder.FreeDecoder();
}

// A new decoder instance forgets the pictures that the old one held back. The count goes back to 0
// with it, so that a picture's age cannot reach times from before the restart.
void CMP4Decoder::RestartVideo()
{
    m_videoDecoder.RecreateDecoderInstance(VCODEC_H264, kHeaderSize, 1);
    m_play.framesDecoded = 0;
}

void CMP4Decoder::OpenVideoTrack()
{
    const CMp4Reader::Track& track = m_play.file->Video();
    // For any other entry lengthSize stays 0, and GetVideoFrame passes the samples on unchanged.
    if (track.entry == "avc1")
        m_play.parameterSets = GetVideoStreamHeader(track.config, m_play.lengthSize);
    QIV_LOG_INFO("/n m_video_framerate = (%f) !! m_video_duration = (%" PRIu64 "), m_video_timescale = (%u)/n",
                 track.frameRate, track.duration, track.timeScale);
}

void CMP4Decoder::OpenAudioTrack()
{
    constexpr int kMonoLayout = 4;
    const CMp4Reader::Track& track = m_play.file->Audio();
    if (track.entry == "mp4a") {
        constexpr unsigned kCapacity = 1 << 20;
        m_audioDecoder.SetDecoderConfig(track.config);
        m_audioOpen = m_audioDecoder.InitDeocder(ACODEC_AAC, kCapacity, 1, 2, kMonoLayout) > 0;
        // decode is not told how much room it has, so this buffer must match the capacity given to
        // the decoder above.
        m_decoded.resize(kCapacity / sizeof(int16_t));
    } else if (track.entry != "samr") {
        // A "samr" track gets no message, but no decoder either, so ReadAudioData gives 0 for each
        // of its samples.
        QIV_LOG_ERROR("/n !! Unknown Audio (%s) !!/n", track.entry.c_str());
    }
    QIV_LOG_INFO("/n m_audio_trId = %u, m_audioTotalDuration = (%" PRIu64 "), m_audioTimeScale = (%u) !!/n", track.id,
                 track.duration, track.timeScale);
}

// Moves on one sample and gives it in Annex B form, valid until the next call.
std::optional<MediaRecord> CMP4Decoder::GetVideoFrame()
{
    const CMp4Reader::Track& track = m_play.file->Video();
    // The position holds the last sample taken and moves on before the read, so a sample that
    // cannot be read is passed over, not tried again.
    const auto sample = m_play.file->Read(track, ++m_play.videoPosition);
    if (!sample)
        return std::nullopt;
    m_play.videoTimeMs = CMp4Reader::Milliseconds(track, sample->shown);
    m_frame.Clear();
    // With the parameter sets in front of each key frame, a decoder made anew by SetPlayPosition
    // can start at any of them.
    if (sample->sync)
        m_frame.Append(m_play.parameterSets);
    if (m_play.lengthSize > 0)
        AppendAnnexB(m_frame, sample->data, m_play.lengthSize);
    else
        m_frame.Append(sample->data);
    return MediaRecord{{.kind = QIVMEDIA_VIDEO,
                        .codec = QIVCODEC_H264,
                        .isKey = sample->sync,
                        .index = m_play.videoPosition,
                        .width = track.width,
                        .height = track.height,
                        .pts = m_play.videoTimeMs},
                       m_frame.View()};
}

int CMP4Decoder::ReadH264VideoData(unsigned char** outBlock, QIVDECFMT fmt)
{
    CAutoLock lock(m_mutex);
    if (!m_play.file || !outBlock)
        return 0;
    const CMp4Reader::Track& track = m_play.file->Video();
    unsigned size = 0;
    unsigned width = 0;
    unsigned height = 0;
    if (m_play.videoPosition < track.sampleCount) {
        const auto frame = GetVideoFrame();
        if (!frame || frame->data.empty())
            return 0;
        // Counted before decoding, so that the frame's time is in place when the decoder gives a
        // picture. The array is a ring: frame 40 goes to slot 8.
        m_play.shownMs[++m_play.framesDecoded % m_play.shownMs.size()] = m_play.videoTimeMs;
        if (m_videoDecoder.DecoderVideo(frame->data.data(), frame->data.size(), outBlock, &size, &width, &height,
                                        fmt) != 1)
            return 0;
    } else if (m_videoDecoder.DrainVideo(outBlock, &size, &width, &height, fmt) != 1) {
        // In a file with B pictures, the decoder still holds the last few.
        return -1;
    }
    // With 10 frames decoded and a picture 2 frames old, the time comes from slot 8. The limit
    // keeps the difference from falling below 0.
    const uint64_t age = std::min<uint64_t>(m_videoDecoder.PictureAge(), m_play.framesDecoded);
    // The index is that of the last sample read, while the time belongs to the picture.
    const QIVDEC_DATA header{.kind = QIVMEDIA_VIDEO,
                             .index = m_play.videoPosition,
                             .width = width,
                             .height = height,
                             .pts = m_play.shownMs[(m_play.framesDecoded - age) % m_play.shownMs.size()],
                             .length = size};
    std::ranges::copy(BytesOf(header), *outBlock);
    return static_cast<int>(size);
}

int CMP4Decoder::GetRawVideoFrame(unsigned char* out, unsigned outSize)
{
    CAutoLock lock(m_mutex);
    if (!m_play.file)
        return 0;
    if (m_play.videoPosition >= m_play.file->Video().sampleCount)
        return -1;
    const auto frame = GetVideoFrame();
    if (!frame)
        return 0;
    const size_t size = kHeaderSize + frame->data.size();
    if (!out || size > outSize)
        return -2;
    WriteRecord(out, frame->header, frame->data);
    return static_cast<int>(size);
}

int CMP4Decoder::ReadAudioData(unsigned char* out)
{
    CAutoLock lock(m_mutex);
    if (!m_play.file || !out)
        return 0;
    std::vector<int16_t>& sound = m_play.sound;
    // Goes round again only for samples heard wholly before play begins. Sound left from an
    // earlier call is handed out first, even when the track has no more samples.
    for (bool beforePlay = true; sound.empty() && beforePlay;) {
        if (m_play.audioPosition >= m_play.file->Audio().sampleCount)
            return -1;
        beforePlay = DecodeAudioFrame();
    }
    // A frame that is longer than the caller's room goes out in several calls.
    const size_t count = std::min(sound.size(), kMaxAudioBytes / sizeof(int16_t));
    if (count > 0) {
        WriteRecord(
            out, {.kind = QIVMEDIA_AUDIO, .index = m_play.audioPosition, .pts = static_cast<uint64_t>(m_play.soundMs)},
            AsBytes(sound.data(), count * sizeof(int16_t)));
        // What is left moves to the front, and soundMs with it: 1024 samples at 0.125 ms each put
        // it 128 ms later.
        sound.erase(sound.begin(), sound.begin() + count);
        m_play.soundMs += count * m_play.msPerSample;
    }
    return static_cast<int>(count * sizeof(int16_t));
}

// Moves on one sample, and leaves its sound, mixed to mono, in m_play.sound: only what is heard from the start of play
// on. True when all of it comes before, and the next should be read.
bool CMP4Decoder::DecodeAudioFrame()
{
    const CMp4Reader::Track& track = m_play.file->Audio();
    const auto sample = m_play.file->Read(track, ++m_play.audioPosition);
    unsigned size = 0;
    // The sound before play still goes through the decoder, which needs it for the frame after.
    if (!sample || !m_audioOpen ||
        m_audioDecoder.decode(sample->data.data(), sample->data.size(),
                              reinterpret_cast<unsigned char*>(m_decoded.data()), &size) != 1)
        return false;
    const bool stereo = m_audioDecoder.GetDecodedChannels() == 2;
    // Counts samples per channel: 4096 bytes of stereo are 1024.
    const size_t count = size / sizeof(int16_t) / (stereo ? 2 : 1);
    if (count == 0)
        return false;
    // A sample's duration is that of its sound, whatever the rate it decodes at.
    const double perSample = static_cast<double>(sample->duration > 0 ? sample->duration : count) / count;
    const double shown = static_cast<double>(sample->shown);
    // Rounded up, so that a sample which starts before 0 is dropped. With `shown` at -300 and 0.5
    // units per sample, the first 600 go; a frame shown at 0 or later loses none.
    const auto skipped = static_cast<size_t>(std::clamp(std::ceil(-shown / perSample), 0.0, double(count)));
    if (skipped == count)
        return true;
    const double msPerUnit = 1000.0 / std::max(track.timeScale, 1U);
    // ReadAudioData decodes only when `sound` is empty, so these values hold for everything in it.
    m_play.msPerSample = perSample * msPerUnit;
    m_play.soundMs = (shown + static_cast<double>(skipped) * perSample) * msPerUnit;
    // The sum of two channels is an int, so loud samples do not overflow before they are halved.
    for (size_t i = skipped; i < count; ++i)
        m_play.sound.push_back(stereo ? (m_decoded[2 * i] + m_decoded[2 * i + 1]) / 2 : m_decoded[i]);
    return false;
}

int CMP4Decoder::GetPlayInfo(tagPlaybackInfo* info)
{
    CAutoLock lock(m_mutex);
    const CMp4Reader* file = m_play.file.get();
    // The durations are in each track's own time scale, not in ms.
    if (info)
        *info = file ? tagPlaybackInfo{file->Video().duration, file->Video().sampleCount, file->Audio().duration,
                                       file->Audio().sampleCount}
                     : tagPlaybackInfo{};
    return 0;
}

int CMP4Decoder::SetPlayPosition(double position)
{
    CAutoLock lock(m_mutex);
    // Put this way round, the test also turns away a NaN.
    if (!m_play.file || !(position >= 0 && position <= 1))
        return 0;
    const CMp4Reader::Track& video = m_play.file->Video();
    auto keyFrame = static_cast<uint32_t>(position * video.sampleCount);
    while (keyFrame > 1 && !m_play.file->IsSync(video, keyFrame))
        --keyFrame;
    // One less than the key frame, as the next read moves on first. At 0.5 of 100 samples with a
    // key frame at 41, the search goes from 50 to 41 and the position becomes 40.
    m_play.videoPosition = std::max(keyFrame, 1U) - 1;
    // The audio is not moved back with the video, so the sound may start later than the pictures.
    m_play.audioPosition = static_cast<uint32_t>(position * m_play.file->Audio().sampleCount);
    // Otherwise the next read would hand out sound from the old position.
    m_play.sound.clear();
    RestartVideo();
    return 1;
}

} // namespace QivSdk::Model
