#pragma once

#include "p2p/stun/CStunClient.h"
#include "p2p/turn/Signalling.h"

namespace Qiv::P2p {

struct TurnAccount {
    std::string user;
    std::string password;
    bool useTcp = false;
};

// None of these may destroy the session.
struct TurnEvents {
    std::function<void()> onReady;
    std::function<void(int status)> onEnd;                     // it could not be made, or was lost; the last event
    std::function<void(const CStunMessage& request)> onSignal; // p2pconnect, p2pexchange or p2pdisconnect
    std::function<void(const CAddress& peer, ByteView data)> onPeerData;
    // For the socket: the server sent us to Server(), where the allocation is to be made by Allocate anew.
    std::function<void()> onRedirected;
};

// One allocation at a TURN server (RFC 5766), which also carries the P2P signalling. Destruction asks the server to
// release it, without waiting for the answer.
class CTurnSession {
public:
    using Completion = CStunClient::Completion;

    CTurnSession(CTimerQueue& timers, const CAddress& server, TurnAccount account, SendToFunction send,
                 TurnEvents events);
    ~CTurnSession();

    // `call` as for AllocateRequest.
    int Allocate(const std::optional<CallIdentity>& call);

    // One whole message or ChannelData packet. Only the server's own count.
    void OnPacket(const CAddress& from, ByteView packet);

    // The connection to the server is gone. Pending requests fail with the status.
    void End(int status);

    bool IsReady() const { return m_state == State::Ready; }
    const CAddress& Server() const { return m_server; }
    const CAddress& RelayedAddress() const { return m_relayed; }

    // Sends a request with the credentials, and again when the server hands out a new nonce.
    int Request(const CStunMessage& request, Completion done = {});
    void Respond(CStunMessage response);

    // How many more bytes this request may have, to fit with its credentials.
    size_t RoomIn(const CStunMessage& request) const;

    // Lets a peer's host send to the relayed address, for as long as the session lasts.
    void Permit(const CAddress& peer);

    // Saves 32 bytes on each packet to and from one peer.
    void BindChannel(const CAddress& peer);
    void SendToPeer(const CAddress& peer, ByteView data);

private:
    enum class State { Allocating, Ready, Ended };

    CStunMessage WithCredentials(CStunMessage request) const;
    int Transact(const CStunMessage& request, int challengesLeft, Completion done);
    bool TakeChallenge(const CStunMessage& response, const std::string& usedNonce);
    void OnAllocated(int status, const CStunMessage* response);
    void FollowRedirect(const CStunMessage& response);
    void OnLifetime(int status, const CStunMessage* response);
    void OnChannelData(ByteView packet);
    void OnRequest(const CStunMessage& request);
    void RequestPermission(const CAddress& peer);
    void RequestChannel();
    void RenewPeers();

    CAddress m_server;
    std::vector<CAddress> m_tried; // the servers that this allocation was sent to
    const TurnAccount m_account;
    SendToFunction m_send;
    TurnEvents m_events;
    CStunClient m_client;
    CTimer m_refreshTimer;
    CTimer m_peersTimer;

    State m_state = State::Allocating;
    std::string m_realm;
    std::string m_nonce;
    std::string m_key;
    CAddress m_relayed;
    std::vector<CAddress> m_permitted;
    CAddress m_channelPeer;
    bool m_bChannelBound = false;
};

// The size of the packet that these bytes from a TCP connection begin with, or 0 while its header is incomplete.
size_t TurnPacketSize(ByteView stream);

} // namespace Qiv::P2p
