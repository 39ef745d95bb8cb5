/*
 * Tells from the NAL unit types whether decoding can start at an access unit, and reads the
 * picture size from an SPS, ignoring its frame rate.
 */
#include "media/ts/CH264Parser.h"

#include "media/codec/AnnexB.h"
#include "media/ts/H264Sps.h"

using namespace Qiv::Media;

bool CH264Parser::IFrame(Qiv::ByteView accessUnit)
{
    for (const NalUnit unit : NalUnits(accessUnit)) {
        if (H264::TypeOf(unit) == H264::kSps || H264::TypeOf(unit) == H264::kIdrSlice)
            return true;
    }
    return false;
}

bool CH264Parser::GetVideoWidthHeight(Qiv::ByteView sps, int& width, int& height)
{
    int fps = 0;
    return h264_decode_sps(sps, width, height, fps);
}
