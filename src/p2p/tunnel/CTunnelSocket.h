#pragma once

#include "p2p/io/CResolver.h"
#include "p2p/io/CSocket.h"
#include "p2p/io/CWriteQueue.h"
#include "p2p/tunnel/TunnelMessage.h"

namespace Qiv::P2p {

// One end of a tunnelled TCP connection: a local client on the caller's side, or a local service on the other.
class CTunnelSocket {
public:
    struct Events {
        std::function<int(TunnelCommand command, ByteView payload)> send; // results as CStreamEndpoint::Send
        std::function<size_t()> readSize; // how much to read from the local end at a time, at most kMaxTunnelPayload
        std::function<void(uint16_t localPort)> onServiceConnected;
        std::function<void(size_t bytes)> onWritten; // or dropped: they are no longer held
        std::function<bool()> peerHalfCloses;        // whether the peer has shown that it keeps a half-closed one
        std::function<void()> onFinished;            // the last event; destroy the socket later, not from here
    };

    // The key only names it in the log.
    CTunnelSocket(CEventLoop& loop, TunnelKey key, Events events);
    ~CTunnelSocket();

    // One of these two begins. A client is not read until the peer has reached its service.
    void StartForClient(CFd client, uint16_t remotePort);
    void StartForService(const std::string& host, uint16_t port);

    // The peer's commands.
    void OnConnected();
    void OnData(ByteView bytes);
    void OnClose(bool bAborted);
    void OnPeerPause();
    void OnPeerResume();

    // The stream takes data again.
    void Resume();

    // Tells the peer, which drops what is queued for this connection, and finishes without writing what is queued here.
    void Abort();

    uint16_t LocalPort() const { return m_socket.LocalAddress().Port(); }

private:
    enum class State { Connecting, Open, Finished };

    void OnServiceConnected();
    void Read();
    size_t WriteSome(ByteView bytes);
    void Flush();
    void PaceThePeer();
    bool IsStale() const { return m_state == State::Connecting && !m_bForService; }
    void Settle();
    void AwaitThePeersEnd();
    void GiveUp();
    void Refuse();
    void Finish();
    void LogDestroy(bool isEnd) const;

    CEventLoop& m_loop;
    const TunnelKey m_key;
    Events m_events;
    CSocket m_socket;
    CTimer m_giveUpTimer; // on a reader that takes nothing, or on a peer that never ends
    std::optional<CResolver> m_resolver;
    CWriteQueue m_output;
    State m_state = State::Connecting;
    bool m_bForService = false;
    bool m_bPaused = false;     // the stream is full
    bool m_bPeerPaused = false; // the peer holds too much for our local end
    bool m_bPausedPeer = false; // we hold too much for our local end
    // Each direction ends on its own: a local end that has stopped sending may still read the peer's answer.
    bool m_bLocalEnded = false; // the local end sends no more, and the peer has been told
    bool m_bPeerEnded = false;  // the peer sends no more; the local end is told once it has what is queued
    bool m_bWriteFailed = false;
};

} // namespace Qiv::P2p
