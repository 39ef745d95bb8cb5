/*
 * Rewrites record times so that playback runs on smoothly across long gaps in a recording. The
 * time cut out and the last time seen are shared by all channels, while bases and sequences are
 * kept per channel. RewriteAudio builds on what RewriteVideo last stored for the channel. Channel
 * numbers index the state unchecked, so callers must check them.
 */
#include "sdk/nvr/device/CPlaybackClock.h"

namespace QivSdk {
namespace {

constexpr uint64_t kLongestKeptGapMs = 3000;
constexpr uint32_t kAudioBlockMs = 60;

} // namespace

void CPlaybackClock::Restart(int channel)
{
    m_tCutTotal = 0;
    m_tLastTime = 0;
    Forget(channel);
}

void CPlaybackClock::Forget(int channel)
{
    Channel& state = m_channels[channel];
    state.videoLastTime = state.audioLastTime = 0;
    state.videoLastSeq = state.audioLastSeq = 0;
}

void CPlaybackClock::CutPause(const QIVDEC_DATA& record, uint32_t lastSequence)
{
    // After sequence 10, number 15 with a 5000 ms gap cuts 5000; a 2000 ms gap, or number 11, cuts
    // nothing.
    const bool isBreak = lastSequence != 0 && record.sequence - lastSequence != 1;
    const uint64_t gap = m_tLastTime != 0 ? record.time - m_tLastTime : 0;
    if (isBreak && gap > kLongestKeptGapMs)
        m_tCutTotal += gap;
    m_tLastTime = record.time;
}

void CPlaybackClock::RewriteVideo(QIVDEC_DATA& record)
{
    Channel& state = m_channels[record.channel];
    if (state.videoLastSeq == 0)
        m_tCutTotal = 0;
    CutPause(record, state.videoLastSeq);

    if (state.videoLastTime == 0)
        state.videoBase = record.pts;
    else
        state.videoBase += static_cast<int32_t>(record.time - state.videoLastTime);
    state.videoLastSeq = record.sequence;
    state.videoLastTime = record.time;
    state.videoOrigPts = record.pts;
    record.pts = state.videoBase - m_tCutTotal;
}

void CPlaybackClock::RewriteAudio(QIVDEC_DATA& record)
{
    Channel& state = m_channels[record.channel];
    CutPause(record, state.audioLastSeq);
    // Keeps audio's distance from the last video frame: pts 5020 against an original 5000 and a
    // base of 1000 gives 1020, less the cuts.
    record.pts = state.videoBase + (record.pts - state.videoOrigPts) - m_tCutTotal;
    if (state.audioLastTime == 0) {
        state.audioOutSeq = record.sequence;
        state.audioLastOutPts = record.pts;
    }

    const auto elapsed = static_cast<uint32_t>(record.pts - state.audioLastOutPts);
    // 40 ms advance the sequence by 1, 150 ms by 2, and 0 ms not at all.
    state.audioOutSeq += elapsed > 0 && elapsed < kAudioBlockMs ? 1 : elapsed / kAudioBlockMs;
    state.audioLastSeq = record.sequence;
    state.audioLastTime = record.time;
    state.audioLastOutPts = record.pts;
    record.sequence = state.audioOutSeq;
}

} // namespace QivSdk
