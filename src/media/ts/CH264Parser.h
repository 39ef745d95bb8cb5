#pragma once

#include "base/Bytes.h"

// What the TS converter needs to know about an H.264 access unit.
class CH264Parser {
public:
    // True for a key frame: a unit with an IDR slice, or with the SPS that encoders put before any other
    // picture that decoding can start at.
    static bool IFrame(Qiv::ByteView accessUnit);
    // False, with nothing stored, when `sps` cannot be read.
    static bool GetVideoWidthHeight(Qiv::ByteView sps, int& width, int& height);
};
