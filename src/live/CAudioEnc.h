#pragma once

#include "media/codec/CAacEncoder.h"

// The live stream's audio encoder: 16-bit mono PCM at 8000 Hz in, raw AAC-LC out. One thread at a time.
class CAudioEnc {
public:
    static constexpr int kSampleRate = 8000;

    // Closes what was open. False when opening fails; the other calls then return false.
    bool Open();
    void Close() { m_encoder.reset(); }

    // Copies the AudioSpecificConfig to `dst`, which has room for `len` bytes, and sets `len` to its size.
    bool GetDecInfo(unsigned char* dst, unsigned long& len) const;

    // Takes PCM of any length and gives at most one frame; true when it did. Further frames may be waiting: call
    // again with no bytes. `dstLen` is the room in `dst`, and then the frame's size. With a null pointer the call
    // only sets `dstLen` to the room that any frame fits in; with less room than that, nothing is taken.
    bool EncData(const unsigned char* src, unsigned srcLen, unsigned char* dst, unsigned& dstLen);

private:
    std::unique_ptr<Qiv::Media::CAacEncoder> m_encoder;
    bool m_primed = false;
};
