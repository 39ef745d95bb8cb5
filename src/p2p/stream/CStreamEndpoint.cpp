#include "p2p/stream/CStreamEndpoint.h"

#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

// Segments, about one tunnel message. The senders pause once more than this waits to be sent for the first time: more
// would only wait here, in front of whatever another of them sends next. The queue may hold more; what is in flight is
// the link's.
constexpr uint32_t kMaxUnsent = 7;
// They go on once nearly all has been sent, so that each of them sends more than a message per wake.
constexpr uint32_t kResumeAtUnsent = 1;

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
    m_bPaused = !m_held.Empty() || m_stream.Sender().Unsent() > kResumeAtUnsent;
    if (!m_bPaused)
        m_onResume();
}

bool CStreamEndpoint::IsFull() const
{
    return !m_held.Empty() || m_stream.Sender().Unsent() > kMaxUnsent;
}

} // namespace Qiv::P2p
