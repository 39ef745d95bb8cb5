#include "p2p/stream/CStreamReceiver.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr auto kInitialAckDelay = 40ms;
constexpr auto kBurstGap = 20ms;
constexpr uint32_t kMinQuickAcks = 2;
constexpr uint32_t kMaxQuickAcks = 4;

// A sender may overshoot the window by all that it has in flight.
constexpr size_t kMaxUnread = kReceiveWindow + 2 * kMaxUnacknowledged;

} // namespace

CStreamReceiver::CStreamReceiver(CTimerQueue& timers, Emit emit)
    : m_timers(timers), m_emit(std::move(emit)), m_delayTimer(timers, [this] { OnDelayTimer(); }),
      m_ackDelay(kInitialAckDelay)
{}

bool CStreamReceiver::HasRoomFor(uint32_t seq) const
{
    return seq <= m_received || (seq - m_received <= kMaxUnacknowledged && m_unread.size() < kMaxUnread);
}

uint16_t CStreamReceiver::Window() const
{
    return static_cast<uint16_t>(kReceiveWindow - std::min<size_t>(m_unread.size(), kReceiveWindow));
}

void CStreamReceiver::OnData(const Segment& segment, std::chrono::milliseconds timeout)
{
    UpdateAckDelay(timeout);
    if (!Store(segment)) {
        EnterQuickMode();
        return SendAck();
    }

    const uint32_t unacknowledged = m_received - m_acknowledged;
    if (!m_bDelayed) {
        if (m_quickAcks < unacknowledged)
            EnterDelayedMode();
        m_quickAcks -= std::min(m_quickAcks, unacknowledged);
    }

    // Every second segment is acknowledged even when the reader keeps up. Otherwise a bulk sender would get no further
    // than one window for each expiry of the timer.
    if (!m_bDelayed || !m_beyondGap.empty() || m_unread.size() >= 2 || unacknowledged >= 2)
        SendAck();
}

// False for a duplicate.
bool CStreamReceiver::Store(const Segment& segment)
{
    if (segment.seq <= m_received || !m_beyondGap.try_emplace(segment.seq, ToBytes(segment.payload)).second)
        return false;
    while (!m_beyondGap.empty() && m_beyondGap.begin()->first == NextExpected()) {
        m_unread.push_back(std::move(m_beyondGap.extract(m_beyondGap.begin()).mapped()));
        ++m_received;
    }
    return true;
}

void CStreamReceiver::UpdateAckDelay(std::chrono::milliseconds timeout)
{
    const Deadline now = m_timers.Now();
    const std::optional<Deadline> previous = std::exchange(m_lastData, now);
    if (!previous)
        return;
    const auto gap = std::chrono::floor<std::chrono::milliseconds>(now - *previous);
    if (gap <= kBurstGap)
        m_ackDelay = m_ackDelay / 2 + kBurstGap;
    else if (gap < m_ackDelay)
        m_ackDelay = std::min(m_ackDelay / 2 + gap, timeout);
    else if (gap > m_ackDelay)
        EnterQuickMode();
}

void CStreamReceiver::OnDataSent()
{
    if (m_lastData && m_timers.Now() - *m_lastData < m_ackDelay)
        EnterDelayedMode();
}

void CStreamReceiver::EnterQuickMode()
{
    if (!std::exchange(m_bDelayed, false))
        return;
    m_ackDelay = kInitialAckDelay;
    m_quickAcks = std::clamp(Window() / 2U, kMinQuickAcks, kMaxQuickAcks);
    m_delayTimer.Cancel();
}

void CStreamReceiver::EnterDelayedMode()
{
    m_bDelayed = true;
    m_delayTimer.Arm(m_ackDelay);
}

void CStreamReceiver::OnDelayTimer()
{
    if (m_received == m_acknowledged && m_beyondGap.empty())
        return m_delayTimer.Arm(m_ackDelay);
    SendAck();
    EnterQuickMode();
}

void CStreamReceiver::SendAck()
{
    CByteWriter ranges;
    for (const auto& [seq, data] : m_beyondGap) {
        if (!m_beyondGap.contains(seq - 1))
            ranges.U32Be(seq);
        if (!m_beyondGap.contains(seq + 1))
            ranges.U32Be(seq);
    }
    m_acknowledged = m_received;
    m_emit({.type = SegmentType::Ack, .payload = ranges.View()});
}

size_t CStreamReceiver::Read(std::span<uint8_t> buffer)
{
    const bool wasClosed = Window() == 0;
    size_t copied = 0;
    while (copied < buffer.size() && IsReadable()) {
        const ByteView rest = ByteView(m_unread.front()).subspan(m_readOffset);
        const size_t count = std::min(rest.size(), buffer.size() - copied);
        std::copy_n(rest.begin(), count, buffer.subspan(copied).begin());
        copied += count;
        m_readOffset += count;
        if (count == rest.size()) {
            m_unread.pop_front();
            m_readOffset = 0;
        }
    }
    if (wasClosed && Window() > 0)
        SendAck();
    return copied;
}

} // namespace Qiv::P2p
