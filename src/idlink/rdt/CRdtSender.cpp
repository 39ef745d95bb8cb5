#include "idlink/rdt/CRdtSender.h"

#include "idlink/rdt.h"

#include <algorithm>
#include <utility>

namespace Qiv::IdLink {
namespace {

// How long a partly filled packet waits for more, and how soon a send that the socket refused is tried again.
constexpr Millis kRound = 20ms;

} // namespace

CRdtSender::CRdtSender(RdtOutput output, const size_t& channelCount)
    : m_output(std::move(output)), m_channelCount(channelCount)
{}

void CRdtSender::Write(ByteView data, Time now)
{
    PacketList full;
    Bytes rest = m_staged;
    while (!data.empty()) {
        const ByteView piece = data.first(std::min(data.size(), RDT_MAX_PACKET_DATA - rest.size()));
        rest.insert(rest.end(), piece.begin(), piece.end());
        data = data.subspan(piece.size());
        if (rest.size() == RDT_MAX_PACKET_DATA)
            full.push_back({std::exchange(rest, {})});
    }

    const bool wasIdle = m_queuedBytes == 0;
    m_staged = std::move(rest);
    Enqueue(full);
    if (m_staged.empty())
        m_flushAt = kNever;
    else
        m_flushAt = std::min(m_flushAt, wasIdle ? now : now + kRound);
}

void CRdtSender::WriteUrgent(ByteView data, Time now)
{
    Flush();
    PacketList urgent{{Bytes(data.begin(), data.end()), RdtKind::Urgent}};
    Enqueue(urgent);
    // It goes again in its turn unless this copy is acknowledged first.
    Transmit(m_unsent.back(), now);
}

void CRdtSender::Flush()
{
    if (!m_staged.empty()) {
        PacketList last(1);
        last.front().data = std::exchange(m_staged, {});
        Enqueue(last);
    }
    m_flushAt = kNever;
}

void CRdtSender::Finish()
{
    Flush();
    m_finishing = true;
}

void CRdtSender::Enqueue(PacketList& packets)
{
    for (Packet& packet : packets) {
        packet.sequence = std::exchange(m_nextSequence, m_nextSequence.Next());
        m_queuedBytes += packet.data.size();
    }
    m_unsent.splice(m_unsent.end(), packets);
}

size_t CRdtSender::SendLimit(Time now) const
{
    return std::min(m_underWay.size() + m_unsent.size(), m_window.Size(now, m_channelCount));
}

Time CRdtSender::NextDue() const
{
    const Time timeout = m_oldestSend == kNever ? kNever : m_oldestSend + m_roundTrip.Timeout();
    return m_retryAt != kNever ? m_retryAt : std::min({m_flushAt, timeout, m_rescanAt, m_endDue});
}

void CRdtSender::Pump(Time now)
{
    if (now >= m_flushAt || m_queuedBytes == 0)
        Flush();
    m_retryAt = Retransmit(now) && SendNew(now) ? kNever : now + kRound;
    if (m_finishing && m_queuedBytes == 0)
        SendEnd(now);
}

bool CRdtSender::Transmit(Packet& packet, Time now)
{
    if (m_output({packet.kind, packet.sequence, packet.data}) <= 0)
        return false;
    packet.sentAt = now;
    packet.limitWhenSent = SendLimit(now);
    if (packet.fastRetransmit == FastRetransmit::Marked)
        packet.fastRetransmit = FastRetransmit::Done;
    return true;
}

bool CRdtSender::Retransmit(Time now)
{
    const Time lostIfSentBy = now - m_roundTrip.Timeout();
    if (m_oldestSend > lostIfSentBy && m_rescanAt > now)
        return true;

    Time oldest = kNever;
    size_t limit = SendLimit(now);
    size_t walked = 0;
    for (auto packet = m_underWay.begin(); packet != m_underWay.end() && walked < limit; ++packet, ++walked) {
        if (packet->sentAt <= lostIfSentBy || packet->fastRetransmit == FastRetransmit::Marked) {
            m_window.Restart(packet->limitWhenSent, now);
            limit = SendLimit(now);
            if (!Transmit(*packet, now))
                return false;
        }
        oldest = std::min(oldest, packet->sentAt);
    }
    m_oldestSend = oldest;
    m_rescanAt = walked < m_underWay.size() ? now + kRound : kNever;
    return true;
}

bool CRdtSender::SendNew(Time now)
{
    const size_t limit = SendLimit(now);
    while (!m_unsent.empty() && m_underWay.size() < limit) {
        if (!Transmit(m_unsent.front(), now))
            return false;
        m_underWay.splice(m_underWay.end(), m_unsent, m_unsent.begin());
        m_oldestSend = std::min(m_oldestSend, now);
    }
    return true;
}

void CRdtSender::SendEnd(Time now)
{
    if (m_endDue != kNever && now < m_endDue)
        return;
    m_output({RdtKind::End, kEndSequence});
    m_endDue = now + m_roundTrip.Timeout();
}

void CRdtSender::OnAck(Sequence sequence, bool impliesLoss, Time now)
{
    const auto packet = std::ranges::find(m_underWay, sequence, &Packet::sequence);
    if (packet == m_underWay.end()) {
        const auto urgent = std::ranges::find(m_unsent, sequence, &Packet::sequence);
        if (urgent != m_unsent.end() && urgent->kind == RdtKind::Urgent) {
            m_queuedBytes -= urgent->data.size();
            m_unsent.erase(urgent);
        }
        return;
    }
    if (impliesLoss)
        MarkLostBefore(sequence, now);
    Acknowledge(packet, sequence, now);
}

void CRdtSender::OnCumulativeAck(Sequence upTo, Time now)
{
    Acknowledge(m_underWay.begin(), upTo, now);
}

void CRdtSender::OnSelectiveAck(SequenceRange range, Time now)
{
    Acknowledge(MarkLostBefore(range.first, now), range.last, now);
}

CRdtSender::PacketList::iterator CRdtSender::MarkLostBefore(Sequence sequence, Time now)
{
    auto packet = m_underWay.begin();
    for (; packet != m_underWay.end() && packet->sequence < sequence; ++packet) {
        if (packet->fastRetransmit == FastRetransmit::None) {
            packet->fastRetransmit = FastRetransmit::Marked;
            m_rescanAt = now;
        }
    }
    return packet;
}

void CRdtSender::Acknowledge(PacketList::iterator from, Sequence last, Time now)
{
    while (from != m_underWay.end() && from->sequence <= last) {
        if (from->sequence == last)
            m_roundTrip.AddSample(std::chrono::duration_cast<CRoundTrip::Micros>(now - from->sentAt));
        m_queuedBytes -= from->data.size();
        from = m_underWay.erase(from);
    }
    if (m_underWay.empty())
        m_oldestSend = m_rescanAt = kNever;
}

} // namespace Qiv::IdLink
