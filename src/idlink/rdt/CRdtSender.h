#pragma once

#include "idlink/rdt/CCubicWindow.h"
#include "idlink/rdt/RdtPacket.h"

#include <list>

namespace Qiv::IdLink {

// The sending half of a channel: cuts the stream into packets and keeps each until it is acknowledged.
// Nothing leaves except in Pump and WriteUrgent.
class CRdtSender {
public:
    // `channelCount` is how many channels share the window's floor, and must outlive the sender.
    CRdtSender(RdtOutput output, const size_t& channelCount);

    void Start(Time now) { m_window.Restart(CCubicWindow::kInitial, now); }
    // Takes all of `data`, or throws std::bad_alloc and takes none.
    void Write(ByteView data, Time now);
    void WriteUrgent(ByteView data, Time now);
    // Queues the partly filled packet.
    void Flush();
    // Sends the end packet once all before it is acknowledged.
    void Finish();
    // Sends what is due: first what counts as lost, then new packets while the window has room.
    void Pump(Time now);
    // When Pump has work even if nothing arrives.
    Time NextDue() const;

    // `impliesLoss`: the peer would have acknowledged the packets before this one if it had them.
    void OnAck(Sequence sequence, bool impliesLoss, Time now);
    void OnCumulativeAck(Sequence upTo, Time now);
    void OnSelectiveAck(SequenceRange range, Time now);

    size_t QueuedBytes() const { return m_queuedBytes; }
    bool IsDrained() const { return m_queuedBytes == 0 && m_staged.empty(); }
    size_t SendLimit(Time now) const;

private:
    enum class FastRetransmit : uint8_t { None, Marked, Done };

    struct Packet {
        Bytes data;
        RdtKind kind = RdtKind::Data;
        Sequence sequence{};
        Time sentAt{};
        size_t limitWhenSent = 0;
        FastRetransmit fastRetransmit = FastRetransmit::None;
    };
    using PacketList = std::list<Packet>;

    void Enqueue(PacketList& packets);
    bool Transmit(Packet& packet, Time now);
    bool Retransmit(Time now);
    bool SendNew(Time now);
    void SendEnd(Time now);
    PacketList::iterator MarkLostBefore(Sequence sequence, Time now);
    void Acknowledge(PacketList::iterator from, Sequence last, Time now);

    RdtOutput m_output;
    const size_t& m_channelCount;
    CCubicWindow m_window;
    CRoundTrip m_roundTrip;

    Bytes m_staged;
    PacketList m_unsent;
    PacketList m_underWay; // In sequence order.
    Sequence m_nextSequence;
    size_t m_queuedBytes = 0;
    bool m_finishing = false;

    Time m_flushAt = kNever;
    Time m_oldestSend = kNever; // No packet under way was last sent before this.
    Time m_rescanAt = kNever;
    Time m_retryAt = kNever;
    Time m_endDue = kNever;
};

} // namespace Qiv::IdLink
