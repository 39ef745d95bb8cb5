#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/MediaRecord.h"

#include <gtest/gtest.h>

#include <cstddef>

using namespace Qiv;

TEST(Bytes, NumbersAndFieldsLieInTheirByteOrder)
{
    const Bytes expected{1, 3, 2, 4, 5, 6, 7, 8, 0xFE, 0xFF, 0xFF, 0xFF, 'a', 'b', 0, 'c', 0, 0, 0, 0};

    CByteWriter writer;
    writer.U8(1).U16Le(0x0203).U16Be(0).U24Be(0x060708).U32Le(-2).Text("abc", 3).Text("c", 3).Align(4);
    writer.PatchU16Be(3, 0x0405);
    EXPECT_EQ(writer.Take(), expected);

    CByteReader reader(expected);
    EXPECT_EQ(reader.U8(), 1);
    EXPECT_EQ(reader.U16Le(), 0x0203);
    EXPECT_EQ(reader.U16Be(), 0x0405);
    EXPECT_EQ(reader.U24Be(), 0x060708u);
    EXPECT_EQ(reader.I32Le(), -2);
    EXPECT_EQ(reader.Text(1), "a");
    EXPECT_EQ(reader.Text(7), "b");
    EXPECT_TRUE(reader.Ok());
}

TEST(Bytes, AReadPastTheEndFailsForGood)
{
    const Bytes bytes{1, 2, 3};
    CByteReader reader(bytes);
    reader.Skip(1);
    EXPECT_TRUE(reader.Take(SIZE_MAX).empty());
    reader.Seek(0);
    EXPECT_EQ(reader.U8(), 0);
    EXPECT_FALSE(reader.Ok());
}

TEST(Bytes, AMediaRecordHasItsLayoutAndMustHoldItsLength)
{
    static_assert(offsetof(QIVDEC_DATA, time) == 4 && offsetof(QIVDEC_DATA, kind) == 16 &&
                  offsetof(QIVDEC_DATA, isKey) == 24 && offsetof(QIVDEC_DATA, width) == 32 &&
                  offsetof(QIVDEC_DATA, frameRate) == 40 && offsetof(QIVDEC_DATA, pts) == 48);

    const Bytes record = CByteWriter().Zeros(56).U32Le(3).Append("abc").Take();
    EXPECT_EQ(AsText(MediaRecord::Parse(record).value().data), "abc");
    EXPECT_FALSE(MediaRecord::Parse(ByteView(record).first(62)));
    EXPECT_FALSE(MediaRecord::Parse(ByteView(record).first(59)));
}
