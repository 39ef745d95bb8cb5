#include "p2p/stream/CStreamSender.h"

#include "base/CByteReader.h"
#include "p2p/io/Log.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr const char* kSender = "p2p_tcp";

// All in segments.
constexpr size_t kRefillBelow = 112;
constexpr uint32_t kInitialWindow = 10;
constexpr uint32_t kInitialThreshold = 64;
constexpr uint32_t kMinThreshold = 16;
constexpr uint32_t kDuplicatesForLoss = 3;

// A link slower than the sender queues what is in flight, and everything sent after it waits behind that queue: on
// 1 Mbit/s, a window of 64 segments is 0.7 s. Once the shortest sample of a round trip is this much longer than the
// path's own round trip, the window shrinks to what the link delivered over the path's round trip and this much.
constexpr auto kMaxQueueDelay = 50ms;
constexpr uint32_t kMinWindow = 4;
// A round trip's samples, and at least this many segments delivered, so that the rate is worth a comparison.
constexpr uint32_t kRoundSegments = 4;
// Once shrinking has taken a quarter of the window, the rate tells whose queue it was, within so many round trips.
constexpr double kTellingShrink = 0.75;
constexpr int kUndecidedRounds = 4;

} // namespace

CStreamSender::CStreamSender(CTimerQueue& timers, Emit emit)
    : m_timers(timers), m_emit(std::move(emit)), m_retransmitTimer(timers, [this] { OnRetransmitTimer(); }),
      m_probeTimer(timers, [this] { OnProbeTimer(); }), m_peerWindow(kReceiveWindow), m_cwnd(kInitialWindow),
      m_ssthresh(kInitialThreshold)
{}

size_t CStreamSender::Send(ByteView data)
{
    size_t taken = 0;
    while (taken < data.size() && m_queue.size() < kMaxUnacknowledged) {
        m_queue.push_back({ToBytes(data.subspan(taken, std::min(kMaxSegmentData, data.size() - taken)))});
        taken += m_queue.back().data.size();
    }
    if (taken > 0)
        Transmit();
    return taken;
}

bool CStreamSender::IsSacked(uint32_t seq) const
{
    return std::ranges::any_of(m_sacked,
                               [seq](const auto& range) { return range.first <= seq && seq <= range.second; });
}

void CStreamSender::Transmit()
{
    if (!HasUnsent())
        return;
    if (m_peerWindow == 0)
        return m_probeTimer.Arm(Timeout());
    const uint32_t window = std::min(m_peerWindow, m_cwnd);
    const uint32_t inFlight = m_next - m_oldest;
    if (inFlight >= window)
        return;

    const Deadline now = m_timers.Now();
    for (uint32_t budget = 2 * (window - inFlight); budget > 0 && HasUnsent(); ++m_next) {
        Queued& segment = m_queue[m_next - m_oldest];
        ++segment.transmissions;
        segment.sentAt = now;
        if (m_next == m_oldest) {
            m_retransmitAt = now + Timeout();
            m_retransmitTimer.Arm(Timeout());
        }
        if (IsSacked(m_next))
            continue;
        m_emit({.type = SegmentType::Data, .seq = m_next, .payload = segment.data});
        m_highestSent = std::max(m_highestSent, m_next);
        --budget;
    }
}

bool CStreamSender::OnSegment(const Segment& segment)
{
    const bool reopened = std::exchange(m_peerWindow, segment.window) == 0 && segment.window != 0;
    if (reopened)
        m_probeTimer.Cancel();
    const bool acknowledged = (segment.type == SegmentType::Data || segment.type == SegmentType::Ack) && OnAck(segment);
    if (acknowledged || reopened)
        Transmit();
    return (acknowledged || reopened) && m_queue.size() < kRefillBelow;
}

// False when the acknowledgement says nothing about the queue.
bool CStreamSender::OnAck(const Segment& segment)
{
    if (segment.ack > uint64_t{m_highestSent} + 1) {
        P2P_LOG(kSender, "############### error count %u send data count %zu %p", segment.ack - m_oldest,
                m_queue.size(), static_cast<void*>(this));
        return false;
    }
    if (segment.type == SegmentType::Ack) {
        m_sacked.clear();
        for (CByteReader reader(segment.payload); reader.Remaining() >= 2 * sizeof(uint32_t);) {
            const uint32_t first = reader.U32Be();
            m_sacked.emplace_back(first, reader.U32Be());
        }
    }
    if (m_queue.empty() || segment.ack < m_oldest)
        return false;
    UpdateCongestion(segment.ack, segment.type == SegmentType::Ack);
    Release(segment.ack);
    return true;
}

void CStreamSender::Release(uint32_t ack)
{
    const uint32_t count = ack - m_oldest;
    const bool overtaken = m_next < ack; // by the answer to an earlier pass
    const bool canMeasure = count > 0 && !overtaken && m_queue[count - 1].transmissions == 1;
    const Deadline sentAt = canMeasure ? m_queue[count - 1].sentAt : Deadline();

    m_queue.erase(m_queue.begin(), m_queue.begin() + count);
    m_oldest = ack;
    if (m_round)
        m_round->delivered += count;
    m_next = std::max(m_next, ack);
    if (m_queue.empty())
        m_retransmitTimer.Cancel();
    else if (m_oldest < m_next)
        m_retransmitAt = m_queue.front().sentAt + Timeout();

    if (!canMeasure)
        return;
    const auto sample = std::chrono::floor<std::chrono::milliseconds>(m_timers.Now() - sentAt);
    m_roundTrip.AddSample(sample, m_lastAck, m_cwnd);
    BoundTheQueue(sample, ack - 1);
}

// A queue of ours lasts a whole round trip, and jitter does not: the queue is judged once a round trip, by the
// shortest sample of it. Shrinking the window then tells whose queue it was. Ours delivers as much with less in flight,
// as it only waited. A path that got longer, or a queue that another sender keeps full, delivers less: the window goes
// back to what it was before, and that round trip counts as the path's own from then on.
void CStreamSender::BoundTheQueue(std::chrono::milliseconds roundTrip, uint32_t seq)
{
    if (seq < m_judgeFrom) // it was sent before the last shrink, and waited behind the queue that this drains
        return;
    const Deadline now = m_timers.Now();
    if (!m_round)
        m_round = Round{.since = now};
    m_round->shortest = std::min(m_round->shortest, roundTrip);
    m_round->isWindowLimited = m_round->isWindowLimited && 2 * (m_next - m_oldest) >= m_cwnd;
    const auto span = std::chrono::duration<double, std::milli>(now - m_round->since);
    if (m_phase == Phase::SlowStart)
        return LeaveSlowStart(roundTrip);
    if (span < m_roundTrip.Smoothed() || m_round->delivered < kRoundSegments || m_phase == Phase::FastRecovery)
        return;
    const Round round = *std::exchange(m_round, std::nullopt);
    const double rate = round.delivered / span.count();
    // The path is as short as two round trips in a row have shown: one alone may have been lucky with the jitter.
    const auto lastShortest = std::exchange(m_lastShortest, round.shortest);
    m_baseRoundTrip = std::min(m_baseRoundTrip, std::max(round.shortest, lastShortest));

    // Half of the bound, two round trips in a row, is queue enough: the window stops growing there.
    const auto queued = round.shortest - m_baseRoundTrip;
    const bool isQueued = queued > kMaxQueueDelay;
    m_bHoldGrowth = queued > kMaxQueueDelay / 2 && lastShortest - m_baseRoundTrip > kMaxQueueDelay / 2;

    if (m_shrinking && JudgeTheShrinks(round.isWindowLimited ? rate : 0, isQueued)) {
        P2P_LOG(kSender, "p2p_tcp_path_longer %d %d %u %p", static_cast<int>(m_baseRoundTrip.count()),
                static_cast<int>(round.shortest.count()), m_shrinking->window, static_cast<void*>(this));
        m_baseRoundTrip = std::max(round.shortest, lastShortest);
        m_cwnd = m_shrinking->window;
        m_ssthresh = m_shrinking->threshold;
        m_phase = m_cwnd < m_ssthresh ? Phase::SlowStart : Phase::Avoidance;
        m_shrinking.reset();
        return;
    }
    if (!isQueued)
        return;
    if (!m_shrinking)
        m_shrinking = Shrinking{.window = m_cwnd, .threshold = m_ssthresh, .judgedWindow = m_cwnd, .judgedRate = rate};
    Shrink(rate, round.shortest);
}

// A window that doubles each round trip fills the link's queue within one, and the first sample that waited too long
// ends it, with a shrink in proportion.
void CStreamSender::LeaveSlowStart(std::chrono::milliseconds roundTrip)
{
    const auto base = std::min(m_baseRoundTrip, m_round->shortest);
    if (roundTrip - base <= kMaxQueueDelay)
        return;
    m_baseRoundTrip = base;
    m_round.reset();
    Shrink(0, roundTrip);
}

// True when the shrinks found no queue of ours. A shrink of less than a quarter, a rate between the two that each
// answer predicts, or a round trip in which the window was not what held the sender back (its rate is 0 here) tells
// nothing yet: the run waits for more shrinks or round trips, but not for ever.
bool CStreamSender::JudgeTheShrinks(double rate, bool isQueued)
{
    const double kept = static_cast<double>(m_cwnd) / m_shrinking->judgedWindow;
    const double before = m_shrinking->judgedRate;
    if (kept <= kTellingShrink && rate > 0 && rate < before * (1 + kept) / 2)
        return true;
    if (kept <= kTellingShrink && rate >= before * (3 + kept) / 4) {
        // Ours: what goes on shrinking is judged against this.
        m_shrinking->judgedWindow = m_cwnd;
        m_shrinking->judgedRate = rate;
        m_shrinking->rounds = 0;
        if (!isQueued)
            m_shrinking.reset();
    } else if (++m_shrinking->rounds > kUndecidedRounds) {
        // Shrinks that left the queue as long as it was are undone; it is judged again from there.
        if (isQueued) {
            m_cwnd = std::max(m_cwnd, m_shrinking->window);
            m_ssthresh = std::max(m_ssthresh, m_shrinking->threshold);
        }
        m_shrinking.reset();
    }
    return false;
}

// To what the link delivered in the path's round trip and the bound, which drains a queue of ours to the bound; but by
// no more than in proportion to the round trip, as a window that waited on a longer path would.
void CStreamSender::Shrink(double rate, std::chrono::milliseconds roundTrip)
{
    const auto target = m_baseRoundTrip + kMaxQueueDelay;
    const auto delivered = static_cast<uint32_t>(rate * static_cast<double>(target.count()));
    const auto proportional = static_cast<uint32_t>(uint64_t{m_cwnd} * target.count() / roundTrip.count());
    m_cwnd = std::max(std::min(m_cwnd, std::max(delivered, proportional)), kMinWindow);
    m_ssthresh = m_cwnd;
    m_phase = Phase::Avoidance;
    m_ackedTowardsGrowth = 0;
    m_judgeFrom = m_highestSent + 1;
}

// The window grows only while it is what holds the sender back: one that grew while little was sent, say beside a
// control connection's small messages, would let the next burst fill the link's queue.
void CStreamSender::UpdateCongestion(uint32_t ack, bool isPureAck)
{
    const uint32_t fresh = ack - std::exchange(m_lastAck, ack);
    const bool isLimited = 2 * (m_next - m_oldest) >= m_cwnd;
    switch (m_phase) {
    case Phase::SlowStart:
        if (!isLimited)
            break;
        SetWindow(uint64_t{m_cwnd} + fresh);
        if (m_cwnd >= m_ssthresh) {
            m_phase = Phase::Avoidance;
            m_ackedTowardsGrowth = 0;
        }
        break;
    case Phase::Avoidance:
        m_ackedTowardsGrowth += isLimited && !m_bHoldGrowth ? fresh : 0;
        if (m_ackedTowardsGrowth >= m_cwnd) {
            m_ackedTowardsGrowth = 0;
            SetWindow(m_cwnd + 1);
        }
        if (isPureAck)
            m_duplicateAcks = fresh == 0 ? m_duplicateAcks + 1 : 0;
        if (m_duplicateAcks == kDuplicatesForLoss)
            RetransmitFast();
        break;
    case Phase::FastRecovery:
        if (fresh == 0) {
            SetWindow(m_cwnd + 1);
            Transmit();
        } else {
            m_phase = Phase::Avoidance;
            m_cwnd = m_ssthresh;
            m_duplicateAcks = m_ackedTowardsGrowth = 0;
        }
        break;
    }
}

// Sends the two oldest segments that the peer lacks.
void CStreamSender::RetransmitFast()
{
    P2P_LOG(kSender, "dup_ack %u %u %u %zu %p", m_duplicateAcks, m_cwnd, m_next, m_queue.size(),
            static_cast<void*>(this));
    m_phase = Phase::FastRecovery;
    m_shrinking.reset();
    HalveThreshold();
    m_cwnd = 1;
    const uint32_t next = std::exchange(m_next, m_oldest);
    Transmit();
    m_next = next;
    m_cwnd = m_ssthresh + m_duplicateAcks;
}

void CStreamSender::SetWindow(uint64_t segments)
{
    m_cwnd = static_cast<uint32_t>(std::min<uint64_t>(segments, UINT16_MAX));
}

void CStreamSender::HalveThreshold()
{
    m_ssthresh = std::max(m_cwnd / 2, kMinThreshold);
}

void CStreamSender::OnRetransmitTimer()
{
    if (const Deadline now = m_timers.Now(); now < m_retransmitAt)
        return m_retransmitTimer.Arm(m_retransmitAt - now);

    P2P_LOG(kSender, "p2p_tcp_cwnd_on_resend %u %zu %d %p", m_cwnd, m_queue.size(), static_cast<int>(Timeout().count()),
            static_cast<void*>(this));
    HalveThreshold();
    m_shrinking.reset();
    m_duplicateAcks = 0;
    m_cwnd = kInitialWindow;
    m_phase = Phase::SlowStart;
    m_next = m_oldest;
    Transmit();
}

void CStreamSender::OnProbeTimer()
{
    m_emit({.type = SegmentType::Probe});
    m_probeTimer.Arm(Timeout());
}

} // namespace Qiv::P2p
