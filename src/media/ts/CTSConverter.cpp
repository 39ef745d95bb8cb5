#include "media/ts/CTSConverter.h"

#include "base/Text.h"
#include "media/codec/Adts.h"
#include "media/ts/CH264Parser.h"

#include <algorithm>
#include <filesystem>

using namespace Qiv::Media;

namespace {

constexpr int kTimeScale = 1000;

// No real access unit or audio packet comes near this; it bounds what a damaged file can make us hold.
constexpr size_t kMaxGathered = size_t{64} << 20;

std::string PathOf(const char* text, int length)
{
    return std::string(Qiv::TextOf(text, std::max(length, 0)));
}

bool BeginsWithStartCode(Qiv::ByteView data)
{
    const auto one = std::ranges::find_if(data, [](uint8_t byte) { return byte != 0; });
    return one == data.end() || (one - data.begin() >= 2 && *one == 1);
}

void WidenStartCode(Qiv::Bytes& accessUnit, uint8_t nalHeader)
{
    const std::array<uint8_t, 4> pattern = {0, 0, 1, nalHeader};
    if (const auto found = std::ranges::search(accessUnit, pattern))
        accessUnit.insert(found.begin(), 0);
}

} // namespace

int CTSConverter::Convert2MP4(const char* input, int inputLength, const char* output, int outputLength)
{
    const std::string inputPath = PathOf(input, inputLength);
    std::filesystem::path outputPath = PathOf(output, outputLength);
    if (outputPath.empty())
        outputPath = std::filesystem::path(inputPath).replace_extension(".mp4");

    CTSDemuxer demuxer(inputPath, TSCallback, this);
    std::error_code missing;
    if (!demuxer.Open() || std::filesystem::equivalent(inputPath, outputPath, missing) ||
        !m_encoder.CreateMP4File(outputPath.c_str(), kTimeScale, kFrameRate))
        return 0;

    m_progress = {};
    while (!m_progress.failed && demuxer.ParseNextPacket()) {
    }
    WriteAccessUnit();
    WriteAdtsFrames();
    m_encoder.SetAudioOffset(SoundAfterPictures());
    return m_encoder.CloseMP4File() && !m_progress.failed && !demuxer.Failed() ? 1 : 0;
}

int CTSConverter::TSCallback(const unsigned char* data, const _DATA_INFO_* info, void* converter)
{
    auto* self = static_cast<CTSConverter*>(converter);
    if (info->type == _DATA_INFO_::kVideo)
        self->HandleVideo({data, static_cast<size_t>(info->length)}, *info);
    else if (info->type == _DATA_INFO_::kAudio && self->m_hasAudio)
        self->HandleAudio({data, static_cast<size_t>(info->length)}, *info);
    return 0;
}

uint64_t CTSConverter::CalcFrameDisplayTime(uint64_t later, uint64_t earlier)
{
    return (later - earlier) / (kPtsPerSecond / kTimeScale);
}

void CTSConverter::HandleVideo(Qiv::ByteView data, const _DATA_INFO_& info)
{
    // A large picture may be spread over several PES packets, of which only the first is stamped.
    if (info.start == _DATA_INFO_::kBegins && (info.pts || BeginsWithStartCode(data))) {
        WriteAccessUnit();
        // With B pictures only the decoding stamps rise steadily.
        m_progress.decodeTime = m_progress.clock.Advance(info.dts ? info.dts : info.pts);
        const uint64_t delay = info.pts && info.dts ? (*info.pts - *info.dts) % (uint64_t{1} << kPtsBits) : 0;
        constexpr uint64_t kLongestDelay = 60 * kPtsPerSecond;
        m_progress.displayTime = m_progress.decodeTime + (delay <= kLongestDelay ? delay : 0);
        m_progress.shownStamp = info.pts.value_or(m_progress.clock.Stamp().value_or(0));
    }
    Gather(m_progress.video, data);
}

void CTSConverter::HandleAudio(Qiv::ByteView data, const _DATA_INFO_& info)
{
    if (info.start == _DATA_INFO_::kBegins) {
        WriteAdtsFrames();
        // What is left over either goes on in this packet or has lost its end.
        const bool freshStart = CADTSParser().Init(data);
        if (freshStart)
            m_progress.audio.clear();
        if (info.pts && (freshStart || !m_progress.soundStamp))
            m_progress.soundStamp = info.pts;
    }
    Gather(m_progress.audio, data);
}

void CTSConverter::Gather(Qiv::Bytes& buffer, Qiv::ByteView data)
{
    if (buffer.size() + data.size() > kMaxGathered)
        m_progress.failed = true;
    else
        buffer.insert(buffer.end(), data.begin(), data.end());
}

void CTSConverter::WriteAccessUnit()
{
    const Qiv::Bytes& unit = m_progress.video;
    const bool key = CH264Parser::IFrame(unit);
    if (key && !m_progress.metadataWritten)
        m_progress.metadataWritten = WriteMetadata();

    // Pictures before the first key frame cannot be decoded.
    if (m_progress.metadataWritten && NalUnits(unit).begin() != std::default_sentinel) {
        // Rounding the running total, not each step, keeps 29.97 frames a second from drifting.
        const uint64_t time = CalcFrameDisplayTime(m_progress.decodeTime, 0);
        const auto delay = static_cast<uint32_t>(CalcFrameDisplayTime(m_progress.displayTime, 0) - time);
        if (m_encoder.WriteH264VideoDataEx(unit, time, key, delay) <= 0)
            m_progress.failed = true;
        else if (!m_progress.firstPicture)
            m_progress.firstPicture = m_progress.shownStamp;
    }
    m_progress.video.clear();
}

bool CTSConverter::WriteMetadata()
{
    QivSdk::Model::_MP4ENC_Metadata metadata;
    int width = 0;
    int height = 0;
    if (!m_encoder.PraseMetadataEx(m_progress.video, metadata) ||
        !CH264Parser::GetVideoWidthHeight(metadata.sps, width, height))
        return false;
    metadata.width = static_cast<uint32_t>(width);
    metadata.height = static_cast<uint32_t>(height);
    if (!m_encoder.Write264Metadata(&metadata))
        m_progress.failed = true;
    return true;
}

// Writes the whole frames gathered. A frame that is not complete yet stays in the buffer.
void CTSConverter::WriteAdtsFrames()
{
    Qiv::Bytes& gathered = m_progress.audio;
    Qiv::ByteView rest = gathered;
    while (rest.size() >= kAdtsHeaderSize) {
        CADTSParser header;
        if (!header.Init(rest) || header.GetSample() == 0 || header.GetAACFrameLength() <= header.GetHeaderLength()) {
            rest = rest.subspan(1);
            continue;
        }
        if (header.GetAACFrameLength() > rest.size())
            break;
        if (m_encoder.WriteH264AudioDataEx(rest.first(header.GetAACFrameLength()), header.GetConfig(),
                                           header.GetSample()) != 0)
            m_progress.failed = true;
        else if (!m_progress.firstSound)
            m_progress.firstSound = m_progress.soundStamp;
        rest = rest.subspan(header.GetAACFrameLength());
    }
    gathered.erase(gathered.begin(), gathered.end() - std::ssize(rest));
}

// In ms: how much later than the first picture the first sound is stamped, or, when negative, earlier. Both are of one
// clock, and a stream that begins near a wrap has its sound and pictures on either side of it.
int64_t CTSConverter::SoundAfterPictures() const
{
    if (!m_progress.firstPicture || !m_progress.firstSound)
        return 0;
    constexpr uint64_t kWrap = uint64_t{1} << kPtsBits;
    const uint64_t after = (*m_progress.firstSound - *m_progress.firstPicture) % kWrap;
    const auto signedAfter = static_cast<int64_t>(after) - (after >= kWrap / 2 ? static_cast<int64_t>(kWrap) : 0);
    return signedAfter / static_cast<int64_t>(kPtsPerSecond / kTimeScale);
}

void CTSConverter::FixIFrameBuffer(Qiv::Bytes& accessUnit)
{
    WidenStartCode(accessUnit, 0x65);
}

void CTSConverter::FixPFrameBuffer(Qiv::Bytes& accessUnit)
{
    WidenStartCode(accessUnit, 0x41);
}
