#include "p2p/stream/CStreamEndpoint.h"

#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

// The senders pause as soon as anything waits for room in the window: it would only wait here, in front of whatever
// another of them sends next. They go on once all has been sent and the window has room for about one tunnel message,
// or for a quarter of it when it is smaller, so that each of them sends more than a segment per wake, while what is in
// flight on a slow link, and so the link's queue that the stream judges, stays near the window.
constexpr uint32_t kResumeRoom = 7;

} // namespace

CStreamEndpoint::CStreamEndpoint(CTimerQueue& timers, CReliableStream::Events events)
    : m_onResume(std::exchange(events.onWritable, [this] { OnStreamWritable(); })), m_stream(timers, std::move(events))
{}

int CStreamEndpoint::Send(ByteView data)
{
    if (m_bClosed)
        return P2P_EEOF;
    m_held.Write(data, std::bind_front(&CReliableStream::Send, &m_stream));
    // Only the stream's progress ends a pause, as that is when the paused senders are told.
    m_bPaused = m_bPaused || IsFull();
    if (!m_bPaused)
        return P2P_SUCCESS;
    P2P_TRACE("p2p_udt_obj_send", "udt buffer is full, pause send tcp data %p", static_cast<void*>(this));
    return kPause;
}

void CStreamEndpoint::OnDatagram(ByteView datagram)
{
    if (!m_bClosed)
        m_stream.OnDatagram(datagram);
}

void CStreamEndpoint::OnStreamWritable()
{
    if (!IsPaused())
        return;
    m_held.Flush(std::bind_front(&CReliableStream::Send, &m_stream));
    const CStreamSender& sender = m_stream.Sender();
    m_bPaused = IsFull() || sender.Room() < std::min(kResumeRoom, std::max(sender.Window() / 4, 1U));
    if (!m_bPaused)
        m_onResume();
}

size_t CStreamEndpoint::Room() const
{
    return m_bPaused || !m_held.Empty() ? 0 : m_stream.Sender().Room() * kMaxSegmentData;
}

bool CStreamEndpoint::IsFull() const
{
    return !m_held.Empty() || m_stream.Sender().Unsent() > 0;
}

} // namespace Qiv::P2p
