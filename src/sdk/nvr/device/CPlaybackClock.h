#pragma once

#include "sdk/nvr/NvrTypes.h"

#include <array>

namespace QivSdk {

// Rewrites the time stamps of a playback so that the pauses between its recordings are cut out, for all channels alike.
// A pause is a jump of the recording time at a break in the sequence numbers. Records must be of channels 0 to 31.
class CPlaybackClock {
public:
    // At a start frame, and at an end frame.
    void Restart(int channel);
    void Forget(int channel);

    // Sets the record's pts.
    void RewriteVideo(QIVDEC_DATA& record);
    // For video that keeps its pts.
    void NoteVideo(const QIVDEC_DATA& record) { m_tLastTime = record.time; }

    // Sets the record's pts by the channel's video, and numbers it in blocks of 60 ms so that gaps show.
    void RewriteAudio(QIVDEC_DATA& record);

private:
    // A time or sequence number of 0 stands for none. All arithmetic wraps.
    struct Channel {
        uint64_t videoBase = 0; // the last video frame's pts, before cuts
        uint64_t videoOrigPts = 0;
        uint64_t videoLastTime = 0;
        uint32_t videoLastSeq = 0;
        uint64_t audioLastTime = 0;
        uint32_t audioLastSeq = 0;
        uint64_t audioLastOutPts = 0;
        uint32_t audioOutSeq = 0;
    };

    void CutPause(const QIVDEC_DATA& record, uint32_t lastSequence);

    std::array<Channel, kNvrChannels> m_channels;
    uint64_t m_tLastTime = 0; // of any channel
    uint64_t m_tCutTotal = 0;
};

} // namespace QivSdk
