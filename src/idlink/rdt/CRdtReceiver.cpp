#include "idlink/rdt/CRdtReceiver.h"

#include <algorithm>

namespace Qiv::IdLink {

void CRdtReceiver::OnData(const RdtPacket& packet)
{
    const Sequence expected = m_expected;
    Store(packet);

    if (packet.kind == RdtKind::Urgent) {
        m_output({RdtKind::UrgentAck, packet.sequence});
    } else if (packet.version < kRdtVersion) {
        m_output({RdtKind::DataAck, packet.sequence});
    } else if (packet.sequence == expected) {
        AcknowledgeInOrder();
    } else if (packet.sequence > expected) {
        AcknowledgeBeyondGap(packet.sequence);
    } else if (m_pending == 0) {
        // A repeat: the last acknowledgement was lost. The repeats behind it share the next one.
        SendCumulativeAck();
        m_pending = 1;
    }
}

void CRdtReceiver::Store(const RdtPacket& packet)
{
    if (packet.sequence < m_expected)
        return;
    auto [next, isNew] = m_packets.try_emplace(packet.sequence, packet.data.begin(), packet.data.end());
    if (isNew)
        m_unreadBytes += packet.data.size();
    for (; next != m_packets.end() && next->first == m_expected; ++next) {
        m_cumulative = m_expected;
        m_expected = m_expected.Next();
    }
}

void CRdtReceiver::AcknowledgeInOrder()
{
    ++m_pending;
    if (m_range && m_cumulative < m_range->last) {
        m_range->first = std::max(m_range->first, m_cumulative);
        // Without the cumulative one first, the sender would take all before the range for lost.
        SendCumulativeAck();
        SendSelectiveAck();
    }
    m_range.reset();
    if (m_pending > m_maxPending)
        SendCumulativeAck();
}

void CRdtReceiver::AcknowledgeBeyondGap(Sequence sequence)
{
    if (m_pending > 0)
        SendCumulativeAck();
    if (m_range && m_range->last.Next() == sequence) {
        m_range->last = sequence;
        if (++m_rangeCount > m_maxPending)
            SendSelectiveAck();
        return;
    }
    if (m_range)
        SendSelectiveAck();
    m_range = {sequence, sequence};
    m_rangeCount = 1;
}

void CRdtReceiver::OnIdle()
{
    if (m_pending > 0)
        SendCumulativeAck();
    if (m_range)
        SendSelectiveAck();
}

void CRdtReceiver::SendCumulativeAck()
{
    m_output({RdtKind::CumulativeAck, m_cumulative});
    m_pending = 0;
}

void CRdtReceiver::SendSelectiveAck()
{
    m_output({RdtKind::SelectiveAck, m_cumulative, WriteBlock(*m_range)});
    m_range.reset();
}

size_t CRdtReceiver::Read(std::span<uint8_t> buffer)
{
    size_t filled = 0;
    while (filled < buffer.size() && CanRead()) {
        const ByteView rest = ByteView(m_packets.begin()->second).subspan(m_readOffset);
        const size_t count = std::min(rest.size(), buffer.size() - filled);
        std::ranges::copy(rest.first(count), buffer.subspan(filled).begin());
        filled += count;
        m_readOffset += count;
        if (count == rest.size()) {
            m_packets.erase(m_packets.begin());
            m_readOffset = 0;
        }
    }
    m_unreadBytes -= filled;
    return filled;
}

} // namespace Qiv::IdLink
