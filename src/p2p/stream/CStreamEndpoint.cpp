#include "p2p/stream/CStreamEndpoint.h"

#include "p2p/io/Log.h"

namespace Qiv::P2p {

CStreamEndpoint::CStreamEndpoint(CTimerQueue& timers, CReliableStream::Events events)
    : m_onResume(std::exchange(events.onWritable, [this] { OnStreamWritable(); })), m_stream(timers, std::move(events))
{}

int CStreamEndpoint::Send(ByteView data)
{
    if (m_bClosed)
        return P2P_EEOF;
    m_held.Write(data, std::bind_front(&CReliableStream::Send, &m_stream));
    if (!IsPaused())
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
    if (!IsPaused())
        m_onResume();
}

} // namespace Qiv::P2p
