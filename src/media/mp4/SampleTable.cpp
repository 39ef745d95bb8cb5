#include "media/mp4/SampleTable.h"

#include "media/codec/Adts.h"
#include "media/mp4/CBox.h"

#include <algorithm>
#include <array>

namespace Qiv::Media {
namespace {

using Samples = std::vector<Mp4Sample>;
using Kind = Mp4Track::Kind;

// Whatever the stream says: Main profile, level 5.1, 4:2:0 at 8 bits, one layer, four-byte lengths.
constexpr std::array<uint8_t, 22> kHvcHeader = {0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x99, 0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x0B};

constexpr uint16_t kDataReference = 1;

void WriteHvcConfig(CByteWriter& out, const Mp4Track& track)
{
    constexpr uint8_t kCompleteArray = 0x80;
    const CBox hvcC(out, "hvcC");
    out.Append(kHvcHeader).U8(track.hvcRows.size());
    for (const HvcRow& row : track.hvcRows)
        out.U8(kCompleteArray | row.nalType).U16Be(1).U16Be(row.unit.size()).Append(row.unit);
}

void WriteStreamDescriptor(CByteWriter& out, const Mp4Track& track)
{
    enum Tag : uint8_t { kStream = 3, kDecoderConfig = 4, kDecoderInfo = 5, kSyncLayer = 6 };
    constexpr uint16_t kMpeg4Audio = 0x4015; // Object type, then stream type.
    constexpr uint16_t kJpegVideo = 0x6C11;
    constexpr uint8_t kSyncLayerOfMp4 = 2;

    const CBox esds(out, "esds", 0, 0);
    const CDescriptor stream(out, kStream);
    out.Zeros(3);
    {
        const CDescriptor config(out, kDecoderConfig);
        out.U16Be(track.kind == Kind::kAac ? kMpeg4Audio : kJpegVideo).Zeros(11); // No buffer size or bit rates.
        if (!track.config.empty()) {
            const CDescriptor info(out, kDecoderInfo);
            out.Append(track.config);
        }
    }
    const CDescriptor syncLayer(out, kSyncLayer);
    out.U8(kSyncLayerOfMp4);
}

void WriteVideoEntry(CByteWriter& out, const Mp4Track& track)
{
    constexpr uint32_t kSeventyTwoDpi = 0x00480000;
    constexpr size_t kCompressorNameSize = 32;
    constexpr uint16_t kColourDepth = 24;
    constexpr uint16_t kNoColourTable = 0xFFFF;

    const CBox entry(out, track.kind == Kind::kH264 ? "avc1" : track.kind == Kind::kH265 ? "hvc1" : "mp4v");
    out.Zeros(6).U16Be(kDataReference).Zeros(16).U16Be(track.width).U16Be(track.height);
    out.U32Be(kSeventyTwoDpi).U32Be(kSeventyTwoDpi).Zeros(4).U16Be(1);
    out.Zeros(kCompressorNameSize).U16Be(kColourDepth).U16Be(kNoColourTable);
    if (track.kind == Kind::kH264) {
        const CBox avcC(out, "avcC");
        out.Append(track.config);
    } else if (track.kind == Kind::kH265) {
        WriteHvcConfig(out, track);
    } else {
        WriteStreamDescriptor(out, track);
    }
}

void WriteAudioEntry(CByteWriter& out, const Mp4Track& track)
{
    constexpr uint16_t kSampleBits = 16;
    const int channels = AacChannels({track.config.at(0), track.config.at(1)});
    const CBox mp4a(out, "mp4a");
    out.Zeros(6).U16Be(kDataReference).Zeros(8).U16Be(channels).U16Be(kSampleBits).Zeros(4);
    out.U16Be(track.timeScale <= UINT16_MAX ? track.timeScale : 0).Zeros(2);
    WriteStreamDescriptor(out, track);
}

void WriteDescription(CByteWriter& out, const Mp4Track& track)
{
    const CBox stsd(out, "stsd", 0, 0);
    out.U32Be(1);
    if (track.kind == Kind::kAac)
        WriteAudioEntry(out, track);
    else
        WriteVideoEntry(out, track);
}

// A box that is a count followed by rows of `columns` numbers.
void WriteTable(CByteWriter& out, std::string_view type, const std::vector<uint32_t>& numbers, size_t columns)
{
    const CBox box(out, type, 0, 0);
    out.U32Be(numbers.size() / columns);
    for (const uint32_t number : numbers)
        out.U32Be(number);
}

// Rows of (how many samples in a row, their common value).
void WriteRuns(CByteWriter& out, std::string_view type, const Samples& samples, uint32_t Mp4Sample::*field)
{
    std::vector<uint32_t> runs;
    for (const Mp4Sample& sample : samples) {
        if (!runs.empty() && runs.back() == sample.*field)
            ++runs[runs.size() - 2];
        else
            runs.insert(runs.end(), {1, sample.*field});
    }
    WriteTable(out, type, runs, 2);
}

void WriteSyncSamples(CByteWriter& out, const Samples& samples)
{
    std::vector<uint32_t> numbers;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].sync)
            numbers.push_back(i + 1);
    }
    if (numbers.size() < samples.size()) // Without the box, every sample is one.
        WriteTable(out, "stss", numbers, 1);
}

void WriteSizes(CByteWriter& out, const Samples& samples)
{
    const CBox stsz(out, "stsz", 0, 0);
    out.U32Be(0).U32Be(samples.size());
    for (const Mp4Sample& sample : samples)
        out.U32Be(sample.size);
}

// A chunk is a run of samples that lie one behind the other.
void WriteChunks(CByteWriter& out, const Samples& samples)
{
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> rows; // First chunk, samples in each, description.
    for (size_t first = 0, end = 0; first < samples.size(); first = end) {
        for (end = first + 1; end < samples.size(); ++end) {
            if (samples[end].offset != samples[end - 1].offset + samples[end - 1].size)
                break;
        }
        offsets.push_back(samples[first].offset);
        if (rows.empty() || rows[rows.size() - 2] != end - first)
            rows.insert(rows.end(), {static_cast<uint32_t>(offsets.size()), static_cast<uint32_t>(end - first), 1});
    }
    WriteTable(out, "stsc", rows, 3);

    const bool wide = !offsets.empty() && offsets.back() > UINT32_MAX;
    const CBox box(out, wide ? "co64" : "stco", 0, 0);
    out.U32Be(offsets.size());
    for (const uint64_t offset : offsets)
        wide ? out.U64Be(offset) : out.U32Be(offset);
}

} // namespace

void WriteSampleTable(CByteWriter& out, const Mp4Track& track)
{
    const CBox stbl(out, "stbl");
    WriteDescription(out, track);
    WriteRuns(out, "stts", track.samples, &Mp4Sample::duration);
    if (std::ranges::any_of(track.samples, [](const Mp4Sample& sample) { return sample.renderingOffset != 0; }))
        WriteRuns(out, "ctts", track.samples, &Mp4Sample::renderingOffset);
    WriteSyncSamples(out, track.samples);
    WriteSizes(out, track.samples);
    WriteChunks(out, track.samples);
}

} // namespace Qiv::Media
