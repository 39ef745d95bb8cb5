#include "media/avi/CChunkSound.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace QivSdk::Model {
namespace {

// A camera of 25 pictures a second lands on every offset it has within five pictures, one of 20 within two.
constexpr int kPicturesToPlace = 6;
// Pictures this close to a whole number of gaps apart go on a run: a camera that stamps to the ms, 33 and 34 ms
// apart at 30 a second, or one that lost a few.
constexpr uint64_t kSpacingMs = 2;
// How far past where a run's first pictures went a picture may go on it, in 30ths of a ms: a camera's stamps vary.
constexpr int64_t kLeeway = 100;
// Runs kept for sound that comes behind its pictures.
constexpr size_t kMostRuns = 16;
constexpr int64_t kThirtiethsPerSecond = 30'000;
constexpr int64_t kHalfChunk = 500; // in 30ths of a ms
// The first picture lies on its chunk. Until the first run is placed, a picture half a chunk from its time, give or
// take what the stamps vary, goes late, so that a run of 20 a second is not parted by the edge of a chunk.
constexpr int64_t kFirstBias = kLeeway / 2;

} // namespace

void CChunkSound::Clear()
{
    m_runs.clear();
    m_blocks.clear();
    m_silence.reset();
    m_heldBytes = 0;
    m_rate = 0;
    m_bytesPerFrame = 0;
    m_shift = 0;
    m_owed = 0;
    m_bias = 0;
}

void CChunkSound::Start(uint64_t pts, uint64_t earlyFrom, Qiv::ByteView early, uint32_t rate, uint32_t bytesPerFrame)
{
    m_runs.clear();
    Sound(earlyFrom, early, rate, bytesPerFrame);
    m_shift = m_blocks.empty() ? 0 : static_cast<int64_t>((pts - std::min(earlyFrom, pts)) * m_rate / 1000);
    m_runs.push_back({.lastPts = pts, .first = true});
    Picture(pts, 0, false);
}

bool CChunkSound::BeginsRun(uint64_t pts) const
{
    const Run& run = m_runs.back();
    if (pts < run.lastPts)
        return true;
    if (run.gap == 0)
        return false;
    const uint64_t gap = pts - run.lastPts;
    const uint64_t gaps = (gap + run.gap / 2) / run.gap;
    const uint64_t even = gaps * run.gap;
    return gaps == 0 || (gap > even ? gap - even : even - gap) > kSpacingMs;
}

void CChunkSound::Picture(uint64_t pts, int64_t offset, bool forced)
{
    if (m_runs.empty())
        return;
    const Run& last = m_runs.back();
    // A run goes on while its pictures keep its spacing and go where its first ones did.
    const bool begins = (last.pictures > 0 && BeginsRun(pts)) ||
                        (last.placed && (offset < last.earliest - kLeeway || offset > last.latest + kLeeway));
    if (begins) {
        Place(m_runs.back());
        m_runs.push_back({.after = m_runs.back().lastPts, .lastPts = pts});
        if (m_runs.size() > kMostRuns)
            m_runs.pop_front();
    }
    Run& run = m_runs.back();
    if (run.pictures++ == 1 && run.gap == 0)
        run.gap = pts - run.lastPts;
    run.lastPts = pts;
    if (run.placed)
        return;
    // One that went to the chunk after the last picture's, later than its time allows, tells nothing of where its run
    // goes.
    if (forced) {
        ++run.forced;
    } else {
        run.earliest = run.weighed == 0 ? offset : std::min(run.earliest, offset);
        run.latest = run.weighed == 0 ? offset : std::max(run.latest, offset);
        ++run.weighed;
    }
    if (run.pictures == kPicturesToPlace)
        Place(run);
}

void CChunkSound::Place(Run& run)
{
    if (std::exchange(run.placed, true))
        return;
    // Pictures that came faster than chunks each went a chunk after the last: the sound stays where it was. A run's
    // first picture alone may, where it came less than a chunk after the last run's. Nothing heard from the first
    // picture on is left out for the file to begin where its pictures go.
    if (run.weighed > 0 && run.forced <= 1 && run.latest - run.earliest < 2 * kHalfChunk)
        m_bias = std::llround(static_cast<double>(run.earliest + run.latest) / 2);
    if (run.first)
        m_bias = std::max<int64_t>(m_bias, 0);
    run.middle = static_cast<double>(m_bias);
}

int64_t CChunkSound::Bias() const
{
    return !m_runs.empty() && m_runs.back().first && !m_runs.back().placed ? kFirstBias : m_bias;
}

int64_t CChunkSound::Nudge(uint64_t pts, int64_t offset, bool earlier) const
{
    if (m_runs.empty())
        return 0;
    const Run& run = m_runs.back();
    const auto near = [&](int64_t at) { return at >= run.earliest - kLeeway && at <= run.latest + kLeeway; };
    if (run.placed || run.weighed == 0 || BeginsRun(pts) || near(offset))
        return 0;
    const int64_t step = offset < run.earliest ? 1 : -1;
    return near(offset + step * 2 * kHalfChunk) && (step > 0 || earlier) ? step : 0;
}

void CChunkSound::Sound(uint64_t pts, Qiv::ByteView pcm, uint32_t rate, uint32_t bytesPerFrame)
{
    if (pcm.empty())
        return;
    if (m_rate == 0) {
        m_rate = rate;
        m_bytesPerFrame = std::max(bytesPerFrame, 1u);
    }
    m_blocks.push_back({pts, Qiv::ToBytes(pcm)});
    m_heldBytes += pcm.size();
}

size_t CChunkSound::RunOf(uint64_t pts) const
{
    size_t run = m_runs.size() - 1;
    while (run > 0 && m_runs[run].after >= pts)
        --run;
    return run;
}

std::vector<Qiv::Bytes> CChunkSound::Take(bool all)
{
    std::vector<Qiv::Bytes> out;
    while (!m_blocks.empty() && !m_runs.empty()) {
        Block& block = m_blocks.front();
        const size_t number = RunOf(block.pts);
        Run& run = m_runs[number];
        // A picture at or after the block tells its run, since a later run begins after it.
        if (!all && (m_runs.back().lastPts < block.pts || !run.placed))
            break;
        Place(run);
        const int64_t shift = std::llround(run.middle * m_rate / kThirtiethsPerSecond);
        m_owed -= shift - std::exchange(m_shift, shift);
        Qiv::Bytes pcm = std::move(block.pcm);
        m_heldBytes -= pcm.size();
        m_blocks.pop_front();
        if (m_silence && m_owed > 0) {
            const int64_t cut = std::min(m_owed, static_cast<int64_t>(m_silence->size() / m_bytesPerFrame));
            m_owed -= cut;
            m_silence->resize(m_silence->size() - static_cast<size_t>(cut) * m_bytesPerFrame);
        }
        if (m_owed < 0) {
            pcm.insert(pcm.begin(), static_cast<size_t>(-m_owed) * m_bytesPerFrame, 0);
            m_owed = 0;
        }
        const auto left = static_cast<int64_t>(pcm.size() / m_bytesPerFrame);
        const int64_t cut = std::min(m_owed, left);
        m_owed -= cut;
        pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(cut * m_bytesPerFrame));
        if (!pcm.empty()) {
            if (m_silence && !m_silence->empty())
                out.push_back(std::move(*m_silence));
            m_silence.reset();
            if (std::ranges::all_of(pcm, [](uint8_t byte) { return byte == 0; }))
                m_silence = std::move(pcm);
            else
                out.push_back(std::move(pcm));
        }
        m_runs.erase(m_runs.begin(), m_runs.begin() + static_cast<std::ptrdiff_t>(number));
    }
    if (all && m_silence) {
        if (!m_silence->empty())
            out.push_back(std::move(*m_silence));
        m_silence.reset();
    }
    return out;
}

} // namespace QivSdk::Model
