#pragma once

#include "p2p/io/CWriteQueue.h"
#include "p2p/stream/CReliableStream.h"

namespace Qiv::P2p {

// A reliable stream whose sends always succeed, at the price of a pause.
class CStreamEndpoint {
public:
    // Send's result for "accepted, but send no more until onWritable".
    static constexpr int kPause = -1;

    // Here onWritable means that a pause is over.
    CStreamEndpoint(CTimerQueue& timers, CReliableStream::Events events);

    // 0, kPause, or P2P_EEOF once closed.
    int Send(ByteView data);
    bool IsPaused() const { return m_bPaused; }
    // Bytes, in whole segments, that would leave at once: a sender that sends no more than this puts nothing in front
    // of what the others send next. 0 while paused.
    size_t Room() const;

    size_t Read(std::span<uint8_t> buffer) { return m_stream.Read(buffer); }
    void OnDatagram(ByteView datagram);

    // Takes nothing more from either side.
    void Close() { m_bClosed = true; }

private:
    void OnStreamWritable();
    bool IsFull() const;

    std::function<void()> m_onResume;
    CReliableStream m_stream;
    CWriteQueue m_held;
    bool m_bPaused = false;
    bool m_bClosed = false;
};

} // namespace Qiv::P2p
