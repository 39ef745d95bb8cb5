#pragma once

#include "p2p/stream/CStreamReceiver.h"
#include "p2p/stream/CStreamSender.h"

namespace Qiv::P2p {

// An ordered byte stream over datagrams, with no handshake at either end.
class CReliableStream {
public:
    // The last three may call the stream, but none may destroy it.
    struct Events {
        std::function<void(ByteView datagram)> send;
        std::function<void()> onReadable;
        std::function<void()> onWritable;
        std::function<void()> onEnd; // once: the peer was silent for 6 to 9 s, or either side passed `lastSegment`
    };

    CReliableStream(CTimerQueue& timers, Events events, uint32_t lastSegment = kLastSegment);
    ~CReliableStream();

    // Each returns how many bytes it moved, and never blocks.
    size_t Send(ByteView data) { return m_sender.Send(data); }
    size_t Read(std::span<uint8_t> buffer) { return m_receiver.Read(buffer); }

    void OnDatagram(ByteView datagram);

    const CStreamSender& Sender() const { return m_sender; }

private:
    void Emit(Segment segment);
    void OnHeartbeatTimer();

    CTimerQueue& m_timers;
    Events m_events;
    const uint32_t m_lastSegment;
    CStreamSender m_sender;
    CStreamReceiver m_receiver;
    CTimer m_heartbeatTimer;
    CByteWriter m_datagram;
    Deadline m_lastSent;
    Deadline m_lastReceived;
};

} // namespace Qiv::P2p
