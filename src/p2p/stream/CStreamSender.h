#pragma once

#include "p2p/io/CTimer.h"
#include "p2p/stream/CRoundTrip.h"
#include "p2p/stream/Segment.h"

#include <deque>

namespace Qiv::P2p {

// The sending half of the reliable stream: the queue, retransmission, congestion control and window probes.
class CStreamSender {
public:
    // Gets segments without their `window` and `ack`.
    using Emit = std::function<void(const Segment&)>;

    CStreamSender(CTimerQueue& timers, Emit emit);

    // Returns how many bytes the queue took.
    size_t Send(ByteView data);

    // For every segment from the peer. True when it left the queue, or the window, with room worth filling.
    bool OnSegment(const Segment& segment);

    std::chrono::milliseconds Timeout() const { return m_roundTrip.Timeout(); }
    uint32_t HighestSent() const { return m_highestSent; }
    // Queued segments that have not yet been sent once.
    uint32_t Unsent() const { return EndSeq() - std::max(m_highestSent + 1, m_oldest); }
    uint32_t CongestionWindow() const { return m_cwnd; }
    // What may be in flight now, and how many more segments of it would leave at once.
    uint32_t Window() const { return std::min(m_peerWindow, m_cwnd); }
    uint32_t Room() const { return Window() - std::min<uint32_t>(Window(), static_cast<uint32_t>(m_queue.size())); }
    uint32_t SlowStartThreshold() const { return m_ssthresh; }

private:
    enum class Phase { SlowStart, Avoidance, FastRecovery };

    struct Queued {
        Bytes data;
        int transmissions = 0;
        Deadline sentAt;
    };

    uint32_t EndSeq() const { return m_oldest + static_cast<uint32_t>(m_queue.size()); }
    bool HasUnsent() const { return m_next != EndSeq(); }
    bool IsSacked(uint32_t seq) const;
    void Transmit();
    bool OnAck(const Segment& segment);
    void Release(uint32_t ack);
    void UpdateCongestion(uint32_t ack, bool isPureAck);
    void BoundTheQueue(std::chrono::milliseconds roundTrip, uint32_t seq);
    void LeaveSlowStart(std::chrono::milliseconds roundTrip);
    bool JudgeTheShrinks(double rate, bool isQueued);
    void Shrink(double rate, std::chrono::milliseconds roundTrip);
    void RetransmitFast();
    void SetWindow(uint64_t segments);
    void HalveThreshold();
    void OnRetransmitTimer();
    void OnProbeTimer();

    CTimerQueue& m_timers;
    Emit m_emit;
    CTimer m_retransmitTimer;
    CTimer m_probeTimer;
    CRoundTrip m_roundTrip;
    Deadline m_retransmitAt; // the timer may fire earlier, and then waits for this

    std::deque<Queued> m_queue;
    uint32_t m_oldest = 1;      // the number of the queue's first segment
    uint32_t m_next = 1;        // the first that this pass has not sent
    uint32_t m_highestSent = 0; // in any pass
    std::vector<std::pair<uint32_t, uint32_t>> m_sacked;
    uint32_t m_peerWindow;

    Phase m_phase = Phase::SlowStart;
    uint32_t m_cwnd;
    uint32_t m_ssthresh;
    uint32_t m_ackedTowardsGrowth = 0;
    uint32_t m_lastAck = 0;
    uint32_t m_duplicateAcks = 0;

    // The path's own round trip: the shortest that a round trip's samples have had.
    std::chrono::milliseconds m_baseRoundTrip = std::chrono::milliseconds::max();
    struct Round {
        Deadline since;
        std::chrono::milliseconds shortest = std::chrono::milliseconds::max();
        uint32_t delivered = 0; // segments acknowledged after its first sample
        bool isWindowLimited = true;
    };
    std::optional<Round> m_round;
    uint32_t m_judgeFrom = 0;
    std::chrono::milliseconds m_lastShortest{};
    bool m_bHoldGrowth = false;
    // The window before a run of shrinks, and the one that the rate judges the next by, with what it delivered.
    struct Shrinking {
        uint32_t window = 0;
        uint32_t threshold = 0;
        uint32_t judgedWindow = 0;
        double judgedRate = 0; // in segments a millisecond
        int rounds = 0;        // since the last verdict
    };
    std::optional<Shrinking> m_shrinking;
};

} // namespace Qiv::P2p
