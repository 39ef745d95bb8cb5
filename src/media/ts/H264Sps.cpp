#include "media/ts/H264Sps.h"

#include "media/codec/AnnexB.h"

#include <algorithm>
#include <array>
#include <climits>

using Qiv::Media::CBitReader;

namespace Qiv::Media {

uint32_t CBitReader::u(unsigned bits)
{
    uint32_t value = 0;
    for (; bits > 0; --bits, ++m_position) {
        m_ok = m_ok && m_position / 8 < m_bytes.size();
        value = value << 1 | (m_ok ? (m_bytes[m_position / 8] >> (7 - m_position % 8)) & 1U : 0U);
    }
    return value;
}

uint32_t CBitReader::Ue()
{
    constexpr unsigned kMaxZeros = 31;
    unsigned zeros = 0;
    while (u(1) == 0) {
        if (++zeros > kMaxZeros) {
            m_ok = false;
            return 0;
        }
    }
    return (1U << zeros) - 1 + u(zeros);
}

int32_t CBitReader::Se()
{
    const uint32_t code = Ue();
    const auto half = static_cast<int32_t>(code / 2);
    return code % 2 == 1 ? half + 1 : -half;
}

} // namespace Qiv::Media

namespace {

enum ChromaFormat : uint32_t { kMonochrome = 0, k420 = 1, k422 = 2, k444 = 3 };

constexpr int64_t kMacroblockSize = 16;
constexpr int64_t kMaxDimension = 0xFFFF;

// The profiles whose SPS carries the chroma format, the bit depths and the scaling matrix.
constexpr std::array<uint32_t, 14> kHighProfiles = {44, 83, 86, 100, 110, 118, 122, 128, 134, 135, 138, 139, 144, 244};

void SkipScalingList(CBitReader& bits, int size)
{
    // The list ends early when the running value comes to 0.
    uint8_t scale = 8;
    for (int i = 0; i < size && scale != 0; ++i)
        scale = static_cast<uint8_t>(scale + static_cast<uint32_t>(bits.Se()));
}

uint32_t ReadChromaFormat(CBitReader& bits)
{
    const uint32_t chroma = bits.Ue();
    if (chroma == k444)
        bits.u(1);   // separate_colour_plane_flag
    bits.Ue();       // bit_depth_luma_minus8
    bits.Ue();       // bit_depth_chroma_minus8
    bits.u(1);       // qpprime_y_zero_transform_bypass_flag
    if (bits.u(1)) { // seq_scaling_matrix_present_flag
        for (int list = 0; list < (chroma == k444 ? 12 : 8); ++list) {
            if (bits.u(1))
                SkipScalingList(bits, list < 6 ? 16 : 64);
        }
    }
    return chroma;
}

void SkipPictureOrder(CBitReader& bits)
{
    const uint32_t type = bits.Ue();
    if (type == 0) {
        bits.Ue(); // log2_max_pic_order_cnt_lsb_minus4
    } else if (type == 1) {
        bits.u(1); // delta_pic_order_always_zero_flag
        bits.Se(); // offset_for_non_ref_pic
        bits.Se(); // offset_for_top_to_bottom_field
        for (uint32_t cycle = bits.Ue(); cycle > 0 && bits.Ok(); --cycle)
            bits.Se(); // offset_for_ref_frame
    }
}

bool ReadSize(CBitReader& bits, uint32_t chroma, int& width, int& height)
{
    int64_t columns = (int64_t{bits.Ue()} + 1) * kMacroblockSize;
    int64_t rows = (int64_t{bits.Ue()} + 1) * kMacroblockSize;
    const int64_t fields = bits.u(1) ? 1 : 2; // frame_mbs_only_flag
    rows *= fields;
    if (fields == 2)
        bits.u(1);   // mb_adaptive_frame_field_flag
    bits.u(1);       // direct_8x8_inference_flag
    if (bits.u(1)) { // frame_cropping_flag; the offsets count chroma samples
        const int64_t left = bits.Ue(), right = bits.Ue(), top = bits.Ue(), bottom = bits.Ue();
        columns -= (left + right) * (chroma == k420 || chroma == k422 ? 2 : 1);
        rows -= (top + bottom) * (chroma == k420 ? 2 : 1) * fields;
    }
    if (!bits.Ok() || std::min(columns, rows) < 1 || std::max(columns, rows) > kMaxDimension)
        return false;
    width = static_cast<int>(columns);
    height = static_cast<int>(rows);
    return true;
}

int ReadFrameRate(CBitReader& bits)
{
    constexpr uint32_t kExtendedAspectRatio = 255;
    if (!bits.u(1)) // vui_parameters_present_flag
        return 0;
    if (bits.u(1) && bits.u(8) == kExtendedAspectRatio)
        bits.u(32);
    if (bits.u(1)) // overscan_info_present_flag
        bits.u(1);
    if (bits.u(1)) { // video_signal_type_present_flag
        bits.u(4);
        if (bits.u(1)) // colour_description_present_flag
            bits.u(24);
    }
    if (bits.u(1)) { // chroma_loc_info_present_flag
        bits.Ue();
        bits.Ue();
    }
    if (!bits.u(1)) // timing_info_present_flag
        return 0;
    const uint32_t unitsInTick = bits.u(32);
    const uint32_t timeScale = bits.u(32);
    const uint32_t ticksInFrame = bits.u(1) ? 2 : 1; // fixed_frame_rate_flag
    if (!bits.Ok() || unitsInTick == 0)
        return 0;
    return static_cast<int>(std::min<uint32_t>(timeScale / unitsInTick / ticksInFrame, INT_MAX));
}

} // namespace

Qiv::Bytes de_emulation_prevention(Qiv::ByteView unit)
{
    Qiv::Bytes bytes;
    size_t zeros = 0;
    for (const uint8_t byte : unit) {
        if (zeros < 2 || byte != 3)
            bytes.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return bytes;
}

bool h264_decode_sps(Qiv::ByteView sps, int& width, int& height, int& fps)
{
    const Qiv::Bytes bytes = de_emulation_prevention(sps);
    CBitReader bits(bytes);
    bits.u(3); // forbidden_zero_bit, nal_ref_idc
    if (bits.u(5) != Qiv::Media::H264::kSps)
        return false;
    const uint32_t profile = bits.u(8);
    bits.u(16); // constraint flags, level_idc
    bits.Ue();  // seq_parameter_set_id
    const uint32_t chroma = std::ranges::count(kHighProfiles, profile) > 0 ? ReadChromaFormat(bits) : k420;
    bits.Ue(); // log2_max_frame_num_minus4
    SkipPictureOrder(bits);
    bits.Ue(); // max_num_ref_frames
    bits.u(1); // gaps_in_frame_num_value_allowed_flag
    if (!ReadSize(bits, chroma, width, height))
        return false;
    fps = ReadFrameRate(bits);
    return true;
}
