#pragma once

#include "idlink/rdt/RdtPacket.h"

#include <map>

namespace Qiv::IdLink {

// The receiving half of a channel: puts packets back in order and acknowledges them.
class CRdtReceiver {
public:
    explicit CRdtReceiver(RdtOutput output) : m_output(std::move(output)) {}

    void OnData(const RdtPacket& packet);
    // Sends the acknowledgements that were held back during a burst.
    void OnIdle();
    size_t Read(std::span<uint8_t> buffer);

    bool CanRead() const { return !m_packets.empty() && m_packets.begin()->first < m_expected; }
    // Includes what waits behind a gap.
    size_t UnreadBytes() const { return m_unreadBytes; }
    void SetMaxPendingAcks(int count) { m_maxPending = count; }

private:
    void Store(const RdtPacket& packet);
    void AcknowledgeInOrder();
    void AcknowledgeBeyondGap(Sequence sequence);
    void SendCumulativeAck();
    void SendSelectiveAck();

    RdtOutput m_output;
    std::map<Sequence, Bytes> m_packets; // Received and not yet read to the end.
    size_t m_readOffset = 0;
    size_t m_unreadBytes = 0;

    Sequence m_expected;   // The first packet that has not arrived.
    Sequence m_cumulative; // The one before it, once there is one.
    int m_pending = 0;
    int m_maxPending = 80;
    std::optional<SequenceRange> m_range; // Arrived beyond a gap, and not yet acknowledged.
    int m_rangeCount = 0;
};

} // namespace Qiv::IdLink
