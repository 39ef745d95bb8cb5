#include "p2p/stream/CReliableStream.h"

#include "p2p/io/Log.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr const char* kSender = "p2p_tcp";

// Segments go out through the events, never by a socket of the stream's own.
constexpr int kNoSocket = 0;

constexpr auto kHeartbeatInterval = 2s;
constexpr auto kMaxSilence = 6s;

// By the clock's whole seconds, so 0.9 to 1.1 is one second.
std::chrono::seconds SecondsBetween(Deadline earlier, Deadline later)
{
    return std::chrono::floor<std::chrono::seconds>(later) - std::chrono::floor<std::chrono::seconds>(earlier);
}

} // namespace

CReliableStream::CReliableStream(CTimerQueue& timers, Events events, uint32_t lastSegment)
    : m_timers(timers), m_events(std::move(events)), m_lastSegment(lastSegment),
      m_sender(timers, std::bind_front(&CReliableStream::Emit, this)),
      m_receiver(timers, std::bind_front(&CReliableStream::Emit, this)),
      m_heartbeatTimer(timers, [this] { OnHeartbeatTimer(); }), m_lastSent(timers.Now()), m_lastReceived(m_lastSent)
{
    m_heartbeatTimer.Arm(kHeartbeatInterval);
    P2P_LOG(kSender, "p2p_tcp_create %p %d", static_cast<void*>(this), kNoSocket);
}

// Says nothing to the peer, which learns of the end by the silence.
CReliableStream::~CReliableStream()
{
    P2P_LOG(kSender, "p2p_tcp_destory %p begin", static_cast<void*>(this));
    P2P_LOG(kSender, "p2p_tcp_destory %p end", static_cast<void*>(this));
}

void CReliableStream::Emit(Segment segment)
{
    const bool isData = segment.type == SegmentType::Data;
    segment.window = m_receiver.Window();
    segment.ack = isData ? m_receiver.NextExpected() : m_receiver.LastAckSent();
    m_datagram.Clear();
    WriteSegment(m_datagram, segment);
    m_events.send(m_datagram.View());
    m_lastSent = m_timers.Now();
    if (isData)
        m_receiver.OnDataSent();
}

void CReliableStream::OnDatagram(ByteView datagram)
{
    const auto segment = ReadSegment(datagram);
    const bool isData = segment && segment->type == SegmentType::Data;
    if (!segment || (isData && !m_receiver.HasRoomFor(segment->seq)))
        return;

    m_lastReceived = m_timers.Now();
    const bool isWritable = m_sender.OnSegment(*segment);
    if (isData)
        m_receiver.OnData(*segment, m_sender.Timeout());
    else if (segment->type == SegmentType::Probe)
        m_receiver.SendAck();

    if (isData && m_receiver.IsReadable())
        m_events.onReadable();
    if (isWritable)
        m_events.onWritable();
}

void CReliableStream::OnHeartbeatTimer()
{
    const Deadline now = m_timers.Now();
    const bool isUsedUp = std::max(m_sender.HighestSent(), m_receiver.NextExpected() - 1) > m_lastSegment;
    if (isUsedUp || SecondsBetween(m_lastReceived, now) > kMaxSilence) {
        P2P_LOG("p2p_udt", "udt_obj_on_close %p", static_cast<void*>(this));
        m_events.onEnd();
        return P2P_LOG("p2p_udt", "udt_obj_on_close %p end", static_cast<void*>(this));
    }
    if (SecondsBetween(m_lastSent, now) > kHeartbeatInterval)
        Emit({.type = SegmentType::Heartbeat});
    m_heartbeatTimer.Arm(kHeartbeatInterval);
}

} // namespace Qiv::P2p
