#pragma once

#include "p2p/io/CTimer.h"
#include "p2p/stream/Segment.h"

#include <deque>

namespace Qiv::P2p {

// The receiving half of the reliable stream: it puts segments in order and decides when to acknowledge.
class CStreamReceiver {
public:
    using Emit = std::function<void(const Segment&)>;

    CStreamReceiver(CTimerQueue& timers, Emit emit);

    // False for a data segment that no honest sender can have reached.
    bool HasRoomFor(uint32_t seq) const;

    // `timeout` is our own retransmission time-out, which bounds the delay of an acknowledgement.
    void OnData(const Segment& segment, std::chrono::milliseconds timeout);

    // Data that we send soon after receiving some can carry the acknowledgements, so they are delayed then.
    void OnDataSent();

    void SendAck();

    // Returns how many bytes were copied.
    size_t Read(std::span<uint8_t> buffer);
    bool IsReadable() const { return !m_unread.empty(); }

    uint16_t Window() const;
    uint32_t NextExpected() const { return m_received + 1; }
    uint32_t LastAckSent() const { return m_acknowledged + 1; }

private:
    bool Store(const Segment& segment);
    void UpdateAckDelay(std::chrono::milliseconds timeout);
    void EnterQuickMode();
    void EnterDelayedMode();
    void OnDelayTimer();

    CTimerQueue& m_timers;
    Emit m_emit;
    CTimer m_delayTimer;

    std::deque<Bytes> m_unread;
    size_t m_readOffset = 0; // in the first of them
    std::map<uint32_t, Bytes> m_beyondGap;
    uint32_t m_received = 0; // the highest in order
    uint32_t m_acknowledged = 0;

    bool m_bDelayed = false;
    std::chrono::milliseconds m_ackDelay;
    uint32_t m_quickAcks = 0;
    std::optional<Deadline> m_lastData;
};

} // namespace Qiv::P2p
