#pragma once

#include "idlink/rdt.h"
#include "idlink/rdt/CRdtReceiver.h"
#include "idlink/rdt/CRdtSender.h"

namespace Qiv::IdLink {

// One end of an RDT channel: greeting, stream and closing. It takes datagrams and the time and gives datagrams; it
// never waits and is not thread-safe. Results are those of rdt.h.
class CRdtChannel {
public:
    // Sends one datagram, with the result of IDLINK_Session_Write.
    using Output = std::function<int(ByteView)>;

    struct Setup {
        uint8_t nSpecificID = 1;
        // The id of the peer that had this slot before. A hello with that id may be a late one, and is not learnt.
        uint8_t lastRemoteIndex = 0;
        // The peer does not acknowledge hellos, so any packet from it completes the greeting.
        bool isOldPeer = false;
        bool ignoresSilence = false;
    };

    // `channelCount` must outlive the channel.
    CRdtChannel(const Setup& setup, Output output, const size_t& channelCount);
    CRdtChannel(const CRdtChannel&) = delete;
    CRdtChannel& operator=(const CRdtChannel&) = delete;

    void OnDatagram(ByteView datagram, Time now);
    void OnIdle();
    // The session has ended with this error.
    void OnSessionEnd(int error);
    void Tick(Time now);
    Time NextTick() const;

    // Why nothing can be written, or 0.
    int WriteError() const;
    int Write(ByteView data, Time now);
    int Flush(Time now);
    void WriteUrgent(ByteView data, Time now);
    // Gives 0 when nothing has arrived yet.
    int Read(std::span<uint8_t> buffer);

    // Starts to end the stream. The channel closes when the peer has it all, or is gone.
    void Finish(Time now);
    // Tells the peer to stop, and says whether all that was written had arrived.
    int ConcludeFinish();
    int Abort();
    // Abandons the greeting.
    void GiveUp();

    // Stays true after the channel has closed.
    bool HasConnected() const { return m_connected; }
    bool IsClosed() const { return m_closed; }
    // The error that closed the channel, or 0 when it is open or was closed in good order.
    int Failure() const { return m_failure; }
    bool CanRead() const { return m_failure == 0 && m_receiver.CanRead(); }
    size_t QueuedBytes() const { return m_sender.QueuedBytes(); }
    uint8_t RemoteIndex() const { return m_nRemoteIndex; }
    RDT_PRIVATE_STATUS Status(Time now) const;
    void SetMaxPendingAcks(int count) { m_receiver.SetMaxPendingAcks(count); }

private:
    bool IsForThisChannel(const RdtPacket& packet);
    void OnControl(const RdtPacket& packet);
    void OnAcknowledgement(const RdtPacket& packet, Time now);
    void SendHello(Time now);
    int Send(RdtPacket packet);
    void Close(int failure = 0);

    const Setup m_setup;
    const size_t& m_channelCount;
    Output m_output;
    CByteWriter m_datagram;
    CRdtSender m_sender;
    CRdtReceiver m_receiver;

    uint8_t m_nRemoteIndex = 0;
    bool m_remoteIndexKnown = false;
    uint8_t m_peerVersion = 0; // From its hello: an acknowledgement may echo our own.
    bool m_helloReceived = false;
    bool m_helloAcknowledged = false;
    bool m_connected = false;
    bool m_finishing = false;
    bool m_endReceived = false;
    bool m_closed = false;
    int m_failure = 0;
    uint16_t m_silenceCountdown;
    Time m_helloDue{};
};

} // namespace Qiv::IdLink
