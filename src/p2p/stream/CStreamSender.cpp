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
// 1 Mbit/s, a window of 64 segments is 0.7 s. Once a round trip is this much longer than the shortest one seen, the
// window shrinks to what would keep the queue that short, at most once a round trip, but not below kMinWindow.
constexpr auto kMaxQueueDelay = 50ms;
constexpr uint32_t kMinWindow = 4;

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
    m_next = std::max(m_next, ack);
    if (m_queue.empty())
        m_retransmitTimer.Cancel();
    else if (m_oldest < m_next)
        m_retransmitAt = m_queue.front().sentAt + Timeout();

    if (!canMeasure)
        return;
    const auto sample = std::chrono::floor<std::chrono::milliseconds>(m_timers.Now() - sentAt);
    m_roundTrip.AddSample(sample, m_lastAck, m_cwnd);
    BoundTheQueue(sample);
}

void CStreamSender::BoundTheQueue(std::chrono::milliseconds roundTrip)
{
    m_shortestRoundTrip = std::min(m_shortestRoundTrip, roundTrip);
    const Deadline now = m_timers.Now();
    if (roundTrip - m_shortestRoundTrip <= kMaxQueueDelay || m_phase == Phase::FastRecovery || now < m_nextShrink)
        return;
    const auto target = m_shortestRoundTrip + kMaxQueueDelay;
    m_cwnd = std::max(static_cast<uint32_t>(uint64_t{m_cwnd} * target.count() / roundTrip.count()), kMinWindow);
    m_ssthresh = m_cwnd;
    m_phase = Phase::Avoidance;
    m_ackedTowardsGrowth = 0;
    m_nextShrink = now + roundTrip;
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
        m_ackedTowardsGrowth += isLimited ? fresh : 0;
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
