/*
 * Runs the protocol of one channel as a state machine: OnDatagram and Tick bring in packets and
 * time, and Send writes out the replies. Hellos are repeated until one has come in and one has
 * been acknowledged; then the sender starts, and further hellos pace the silence countdown.
 * Closing is final: the first close sets the failure, which Abort alone replaces, and later
 * packets are ignored. The owner must ask NextTick again after each call that may change the
 * channel.
 */
#include "idlink/rdt/CRdtChannel.h"

#include <algorithm>

namespace Qiv::IdLink {
namespace {

constexpr Millis kGreetingInterval = 20ms;
constexpr Millis kHelloInterval = 1s;
// In hellos, so in seconds.
constexpr uint16_t kSilenceLimit = 120;
constexpr uint16_t kSilenceLimitWhileFinishing = 5;
constexpr uint8_t kFirstVersionWithIds = 4;

} // namespace

// Sender and receiver send through the captured `this`, so the channel must stay at one address.
CRdtChannel::CRdtChannel(const Setup& setup, Output output, const size_t& channelCount)
    : m_setup(setup), m_channelCount(channelCount), m_output(std::move(output)),
      m_sender([this](const RdtPacket& packet) { return Send(packet); }, channelCount),
      m_receiver([this](const RdtPacket& packet) { return Send(packet); }), m_silenceCountdown(kSilenceLimit)
{}

int CRdtChannel::Send(RdtPacket packet)
{
    // A hello announces our own id. Other packets carry the id learnt from the peer, or 0 before
    // that.
    packet.channelId = packet.kind == RdtKind::Hello ? m_setup.nSpecificID : m_nRemoteIndex;
    m_datagram.Clear();
    WriteRdtPacket(packet, m_datagram);
    const int result = m_output(m_datagram.View());
    // Close would be wrong here, as it sends a Stop and would recurse on a dead session.
    if (result < 0)
        OnSessionEnd(result);
    return result;
}

void CRdtChannel::Close(int failure)
{
    // Comes first, so that a Stop that cannot be sent does not replace the reason for closing.
    OnSessionEnd(failure);
    Send({RdtKind::Stop});
}

void CRdtChannel::OnSessionEnd(int error)
{
    if (!m_closed)
        m_failure = error;
    m_closed = true;
}

bool CRdtChannel::IsForThisChannel(const RdtPacket& packet)
{
    if (packet.kind != RdtKind::Hello)
        return packet.channelId == 0 || packet.channelId == m_setup.nSpecificID;
    if (packet.version < kFirstVersionWithIds)
        return true;
    // If the slot's last peer had id 7, a hello with 7 passes but is not learnt. Once 8 has come,
    // 7 is refused.
    if (!m_remoteIndexKnown && packet.channelId != m_setup.lastRemoteIndex) {
        m_nRemoteIndex = packet.channelId;
        m_remoteIndexKnown = true;
    }
    return !m_remoteIndexKnown || packet.channelId == m_nRemoteIndex;
}

void CRdtChannel::OnDatagram(ByteView datagram, Time now)
{
    const auto packet = ParseRdtPacket(datagram);
    if (!packet || m_closed || !IsForThisChannel(*packet))
        return;
    m_silenceCountdown = m_finishing ? kSilenceLimitWhileFinishing : kSilenceLimit;

    switch (packet->kind) {
    case RdtKind::Data:
    case RdtKind::Urgent:
        // Accepted before the greeting is complete here, because the peer may have completed it
        // first.
        m_receiver.OnData(*packet);
        break;
    case RdtKind::DataAck:
    case RdtKind::UrgentAck:
    case RdtKind::CumulativeAck:
    case RdtKind::SelectiveAck:
        OnAcknowledgement(*packet, now);
        break;
    default:
        OnControl(*packet);
    }

    if (!m_connected && !m_closed && (m_setup.isOldPeer || (m_helloReceived && m_helloAcknowledged))) {
        m_connected = true;
        m_sender.Start(now);
    }
}

void CRdtChannel::OnControl(const RdtPacket& packet)
{
    switch (packet.kind) {
    case RdtKind::Hello:
        m_helloReceived = true;
        m_peerVersion = packet.version;
        // Every hello is answered, as an earlier answer may have been lost.
        Send({RdtKind::HelloAck});
        break;
    case RdtKind::HelloAck:
        m_helloAcknowledged = true;
        break;
    case RdtKind::End:
        if (m_connected) {
            // Unread bytes outlive the close; Read hands them out before it reports the end of the
            // stream.
            m_endReceived = true;
            Send({RdtKind::EndAck, packet.sequence});
            Close();
        }
        break;
    case RdtKind::EndAck:
        if (m_connected)
            Close();
        break;
    case RdtKind::Abort:
        Send({RdtKind::AbortAck});
        Close(RDT_ERR_PEER_ABORTED);
        break;
    case RdtKind::GaveUp:
        Close(RDT_ERR_PEER_GAVE_UP);
        break;
    case RdtKind::Stop:
    case RdtKind::AbortAck:
        // Close replies with a Stop of its own. That does not go back and forth, since a closed
        // channel ignores packets.
        Close();
        break;
    default:
        break;
    }
}

void CRdtChannel::OnAcknowledgement(const RdtPacket& packet, Time now)
{
    if (packet.kind == RdtKind::CumulativeAck) {
        m_sender.OnCumulativeAck(packet.sequence, now);
    } else if (packet.kind != RdtKind::SelectiveAck) {
        m_sender.OnAck(packet.sequence, packet.kind == RdtKind::DataAck && m_peerVersion >= kRdtVersion, now);
    } else if (const auto blocks = ParseBlocks(packet.data)) {
        for (const SequenceRange& block : *blocks)
            m_sender.OnSelectiveAck(block, now);
    }
    m_sender.Pump(now);
}

void CRdtChannel::OnIdle()
{
    if (!m_closed)
        m_receiver.OnIdle();
}

void CRdtChannel::Tick(Time now)
{
    if (!m_closed && now >= m_helloDue)
        SendHello(now);
    // Tested again because SendHello may have closed the channel.
    if (!m_closed)
        m_sender.Pump(now);
}

void CRdtChannel::SendHello(Time now)
{
    Send({RdtKind::Hello});
    m_helloDue = now + (m_connected ? kHelloInterval : kGreetingInterval);
    // Falls by one per hello, so by one a second, and only once connected. Until then the time-out
    // of Create is the limit.
    if (m_connected && !m_setup.ignoresSilence && --m_silenceCountdown == 0)
        Close();
}

Time CRdtChannel::NextTick() const
{
    return m_closed ? kNever : std::min(m_helloDue, m_sender.NextDue());
}

int CRdtChannel::WriteError() const
{
    if (m_failure != 0)
        return m_failure;
    // Silence closes the channel without a failure, so the countdown at 0 is what tells it from an
    // orderly close.
    if (!m_connected || m_finishing || m_silenceCountdown == 0)
        return RDT_ERR_NOT_READY;
    return m_closed ? RDT_ERR_NO_CHANNEL : RDT_OK;
}

int CRdtChannel::Write(ByteView data, Time now)
{
    if (const int error = WriteError())
        return error;
    m_sender.Write(data, now);
    m_sender.Pump(now);
    return static_cast<int>(data.size());
}

int CRdtChannel::Flush(Time now)
{
    if (const int error = WriteError())
        return error;
    m_sender.Flush();
    m_sender.Pump(now);
    return RDT_OK;
}

void CRdtChannel::WriteUrgent(ByteView data, Time now)
{
    // Flush sends the partly filled packet first, so the urgent bytes come after all that was
    // written before. Its result also covers WriteError.
    if (data.empty() || data.size() > RDT_MAX_PACKET_DATA || Flush(now) != RDT_OK)
        return;
    m_sender.WriteUrgent(data, now);
    m_sender.Pump(now);
}

int CRdtChannel::Read(std::span<uint8_t> buffer)
{
    if (m_failure != 0)
        return m_failure;
    const size_t count = m_receiver.Read(buffer);
    if (count > 0 || !m_closed || CanRead())
        return static_cast<int>(count);
    // If bytes are left that cannot be read, the stream is incomplete and must not look properly
    // ended.
    return m_endReceived && m_receiver.UnreadBytes() == 0 ? RDT_ERR_END_OF_STREAM : RDT_ERR_NOT_READY;
}

void CRdtChannel::Finish(Time now)
{
    m_finishing = true;
    if (m_closed)
        return;
    m_sender.Finish();
    m_sender.Pump(now);
}

int CRdtChannel::ConcludeFinish()
{
    Close();
    // Once everything has arrived, a session that failed afterwards does no harm to the result.
    if (m_sender.IsDrained() && m_failure != RDT_ERR_PEER_ABORTED)
        return RDT_OK;
    return m_failure != 0 ? m_failure : RDT_ERR_TIMED_OUT;
}

int CRdtChannel::Abort()
{
    const bool peerAborted = m_failure == RDT_ERR_PEER_ABORTED;
    if (!peerAborted) {
        Send({RdtKind::Abort});
        Close();
    }
    // Replaces any earlier reason, so that a Read still waiting in CRdt reports the abort.
    m_failure = RDT_ERR_ABORTED;
    return peerAborted ? RDT_ERR_PEER_ABORTED : RDT_OK;
}

void CRdtChannel::GiveUp()
{
    // Has to go out before the Stop from Close, after which the peer would no longer take in the
    // reason.
    Send({RdtKind::GaveUp});
    Close(RDT_ERR_GAVE_UP);
}

RDT_PRIVATE_STATUS CRdtChannel::Status(Time now) const
{
    const RDT_STATUS status{static_cast<uint16_t>(kSilenceLimit - m_silenceCountdown), kSilenceLimit,
                            static_cast<uint32_t>(QueuedBytes()), static_cast<uint32_t>(m_receiver.UnreadBytes())};
    return {status, static_cast<uint16_t>(m_sender.SendLimit(now)), static_cast<uint16_t>(m_channelCount)};
}

} // namespace Qiv::IdLink
