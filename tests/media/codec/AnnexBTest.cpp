/*
 * Checks on small hand-made byte streams how NalUnits splits at start codes, and how the H.264
 * parameter sets found in a frame become an AVC configuration record.
 */
#include "media/codec/AnnexB.h"
#include "media/codec/AvcConfig.h"

#include <gtest/gtest.h>

namespace Qiv::Media {
namespace {

TEST(AnnexB, SplitsAtBothKindsOfStartCode)
{
    const struct {
        const char* what;
        Bytes stream;
        std::vector<Bytes> units;
    } cases[] = {
        {"nothing", {}, {}},
        {"no start code", {0, 1, 0, 0, 2, 0, 0}, {}},
        {"mixed codes", {0, 0, 0, 1, 7, 0, 0, 1, 8, 9, 0, 0, 0, 1, 5}, {{7}, {8, 9}, {5}}},
        {"bytes in front", {1, 1, 0, 1, 0, 0, 1, 5}, {{5}}},
        {"ones and escapes inside", {0, 0, 1, 1, 1, 0, 1, 0, 0, 3, 1, 0, 0, 1, 1}, {{1, 1, 0, 1, 0, 0, 3, 1}, {1}}},
        {"empty units", {0, 0, 1, 0, 0, 0, 1, 5, 0, 0, 1}, {{5}}},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> units;
        for (const NalUnit unit : NalUnits(c.stream))
            units.push_back(ToBytes(unit));
        EXPECT_EQ(units, c.units) << c.what;
    }
}

TEST(AvcConfig, HoldsExactlyTheSetsWhateverTheirOrder)
{
    // The PPS (0x68) comes before the SPS (0x67) here, yet the record must list the SPS first. Its
    // 5 and 2 are their lengths, and 0x64, 0, 0x1F repeat the SPS's second to fourth bytes.
    const Bytes frame = {0, 0, 1,    0x09, 0xF0, 0,    0,    1, 0x68, 0xEE, 0,    0,
                         0, 1, 0x67, 0x64, 0,    0x1F, 0xAC, 0, 0,    1,    0x65, 1};
    const ParameterSets sets = FindH264ParameterSets(frame);
    EXPECT_EQ(BuildAvcConfig(sets.sps, sets.pps),
              (Bytes{1, 0x64, 0, 0x1F, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0, 0x1F, 0xAC, 1, 0, 2, 0x68, 0xEE}));

    EXPECT_TRUE(BuildAvcConfig(sets.sps, {}).empty());
    // Three bytes end before the SPS's level byte. Below, 0x10000 bytes are one more than a 16-bit
    // length can tell.
    EXPECT_TRUE(BuildAvcConfig(sets.sps.first(3), sets.pps).empty());
    EXPECT_TRUE(BuildAvcConfig(Bytes(0x10000, 0x67), sets.pps).empty());
}

} // namespace
} // namespace Qiv::Media
