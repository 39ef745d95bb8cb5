#include "p2p/turn/CTurnSession.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "p2p/io/Log.h"
#include "p2p/io/Status.h"

#include <algorithm>

namespace Qiv::P2p {
namespace {

constexpr const char* kSender = "turn_session";

// Whatever lifetime the server grants: the refresh also keeps the NAT's mapping open.
constexpr auto kRefreshInterval = 25s;
constexpr auto kPeerRenewal = 274s; // a permission lasts 300 s
constexpr int kMaxChallenges = 3;
constexpr uint16_t kChannel = 0x4000;
constexpr size_t kChannelHeaderSize = 4;

bool IsChannelData(ByteView packet)
{
    return !packet.empty() && (packet[0] & 0xC0) == 0x40;
}

} // namespace

size_t TurnPacketSize(ByteView stream)
{
    CByteReader reader(stream);
    reader.Skip(2);
    const size_t length = reader.U16Be();
    if (!reader.Ok())
        return 0;
    return IsChannelData(stream) ? kChannelHeaderSize + length + -length % 4 : kStunHeaderSize + length;
}

CTurnSession::CTurnSession(CTimerQueue& timers, const CAddress& server, TurnAccount account, SendToFunction send,
                           TurnEvents events)
    : m_server(server), m_tried{server}, m_account(std::move(account)), m_send(send), m_events(std::move(events)),
      m_client(timers, std::move(send)),
      m_refreshTimer(
          timers,
          [this] { Request(CStunMessage(StunMethod::Refresh), std::bind_front(&CTurnSession::OnLifetime, this)); }),
      m_peersTimer(timers, [this] { RenewPeers(); })
{}

CTurnSession::~CTurnSession()
{
    if (IsReady())
        Request(CStunMessage(StunMethod::Refresh).AddU32(StunAttr::Lifetime, 0));
}

int CTurnSession::Allocate(const std::optional<CallIdentity>& call)
{
    return Request(AllocateRequest(call), std::bind_front(&CTurnSession::OnAllocated, this));
}

void CTurnSession::OnAllocated(int status, const CStunMessage* response)
{
    if (status == StunStatus(kTryAlternate) && response)
        return FollowRedirect(*response);
    OnLifetime(status, response);
}

// A server may send an allocation elsewhere once (RFC 5766, 6.4). A second redirect, or one back to a server already
// tried, would go round in circles.
void CTurnSession::FollowRedirect(const CStunMessage& response)
{
    const auto alternate = response.Address(StunAttr::AlternateServer);
    const std::string to = alternate ? alternate->Text() : "nowhere";
    if (!alternate || m_tried.size() > 1 || std::ranges::count(m_tried, *alternate) > 0) {
        P2P_LOG(kSender, "Error: %s redirects the allocation to %s, which is not followed", m_server.Text().c_str(),
                to.c_str());
        return End(P2P_ERESOLVE);
    }
    P2P_LOG(kSender, "%s redirects the allocation to %s", m_server.Text().c_str(), to.c_str());
    m_tried.push_back(*alternate);
    m_server = *alternate;
    // The alternate hands out its own nonce.
    m_nonce.clear();
    m_realm.clear();
    m_key.clear();
    m_events.onRedirected ? m_events.onRedirected() : End(P2P_ERESOLVE);
}

void CTurnSession::OnLifetime(int status, const CStunMessage* response)
{
    if (status != P2P_SUCCESS)
        return End(status);
    const auto lifetime = response->U32(StunAttr::Lifetime);
    if (!lifetime) {
        P2P_LOG(kSender, "Error: Missing LIFETIME attribute");
        return End(P2P_ESTUNMESSAGE);
    }
    if (*lifetime == 0)
        return End(P2P_EEOF);

    m_refreshTimer.Arm(kRefreshInterval);
    if (IsReady())
        return;
    const auto relayed = response->Address(StunAttr::XorRelayedAddress);
    if (!relayed)
        return End(P2P_ESTUNMESSAGE);
    m_relayed = *relayed;
    m_state = State::Ready;
    m_events.onReady();
}

void CTurnSession::End(int status)
{
    if (m_state == State::Ended)
        return;
    m_state = State::Ended;
    m_refreshTimer.Cancel();
    m_peersTimer.Cancel();
    m_client.Abort(status);
    m_events.onEnd(status);
}

CStunMessage CTurnSession::WithCredentials(CStunMessage request) const
{
    request.AddSoftware();
    if (!m_nonce.empty()) {
        request.AddText(StunAttr::Username, m_account.user)
            .AddText(StunAttr::Realm, m_realm)
            .AddText(StunAttr::Nonce, m_nonce);
    }
    return request;
}

size_t CTurnSession::RoomIn(const CStunMessage& request) const
{
    return kMaxStunMessage - std::min(WithCredentials(request).Encode({m_key}).size(), kMaxStunMessage);
}

int CTurnSession::Request(const CStunMessage& request, Completion done)
{
    return Transact(request, kMaxChallenges, std::move(done));
}

int CTurnSession::Transact(const CStunMessage& request, int challengesLeft, Completion done)
{
    if (m_state == State::Ended)
        return P2P_EINVALIDOP;

    const auto onAnswer = [=, this, usedNonce = m_nonce](int status, const CStunMessage* response) {
        if (response && challengesLeft > 0 && TakeChallenge(*response, usedNonce)) {
            status = Transact(request.Renewed(), challengesLeft - 1, done);
            if (status == P2P_SUCCESS)
                return;
        }
        if (done)
            done(status, response);
    };

    // The server passes signalling on over a leg that may be UDP, so that is repeated even over TCP.
    const bool retransmit = !m_account.useTcp || request.Method() >= StunMethod::P2pConnect;
    return m_client.Request(WithCredentials(request), m_server, {{m_key}, retransmit}, onAnswer);
}

// True when the request is worth sending again.
bool CTurnSession::TakeChallenge(const CStunMessage& response, const std::string& usedNonce)
{
    if (response.Status() != StunStatus(kUnauthorized) && response.Status() != StunStatus(kStaleNonce))
        return false;
    const auto nonce = response.Text(StunAttr::Nonce);
    if (!nonce || *nonce == usedNonce)
        return false;
    m_nonce = *nonce;
    if (const auto realm = response.Text(StunAttr::Realm))
        m_realm = *realm;
    m_key = LongTermKey(m_account.user, m_realm, m_account.password);
    return true;
}

void CTurnSession::Respond(CStunMessage response)
{
    const Bytes packet = response.AddSoftware().Encode();
    if (packet.size() > kMaxStunMessage)
        P2P_LOG(kSender, "Error encoding message");
    else
        m_send(m_server, packet);
}

void CTurnSession::OnPacket(const CAddress& from, ByteView packet)
{
    if (from != m_server || m_state == State::Ended)
        return;
    if (IsChannelData(packet))
        return OnChannelData(packet);

    const auto [status, message, refusal] = CStunMessage::Decode(packet);
    if (refusal)
        Respond(*refusal);
    if (status != P2P_SUCCESS)
        return;

    if (message.IsResponse()) {
        m_client.OnResponse(from, message);
    } else if (message.Class() == StunClass::Request) {
        OnRequest(message);
    } else if (message.Method() == StunMethod::Data && m_events.onPeerData) {
        const auto peer = message.Address(StunAttr::XorPeerAddress);
        const auto data = message.Find(StunAttr::Data);
        if (peer && data)
            m_events.onPeerData(*peer, *data);
    }
}

void CTurnSession::OnChannelData(ByteView packet)
{
    CByteReader reader(packet);
    const uint16_t channel = reader.U16Be();
    const ByteView data = reader.Take(reader.U16Be());
    if (reader.Ok() && channel == kChannel && m_channelPeer)
        m_events.onPeerData(m_channelPeer, data);
}

void CTurnSession::OnRequest(const CStunMessage& request)
{
    switch (request.Method()) {
    case StunMethod::P2pDisconnect:
        P2P_LOG(kSender, "on_incoming_request PJ_STUN_P2P_DISCONNNECT_REQUEST %s", m_server.Text().c_str());
        [[fallthrough]];
    case StunMethod::P2pConnect:
    case StunMethod::P2pExchange:
        return m_events.onSignal(request);
    default:
        if (!request.IsSignedWith(m_key))
            return Respond(request.Error(kUnauthorized));
        return Respond(request.Error(kBadRequest, "Callback is not set to handle request"));
    }
}

void CTurnSession::Permit(const CAddress& peer)
{
    const CAddress host = peer.WithPort(0);
    if (!IsReady() || host.Family() != m_relayed.Family() || std::ranges::count(m_permitted, host) > 0)
        return;
    m_permitted.push_back(host);
    RequestPermission(host);
    m_peersTimer.Arm(kPeerRenewal);
}

// One request for each host, since a server that forbids one host refuses the whole request.
void CTurnSession::RequestPermission(const CAddress& peer)
{
    Request(CStunMessage(StunMethod::CreatePermission).AddAddress(StunAttr::XorPeerAddress, peer));
}

void CTurnSession::BindChannel(const CAddress& peer)
{
    Permit(peer);
    m_channelPeer = peer;
    RequestChannel();
}

void CTurnSession::RequestChannel()
{
    CStunMessage request(StunMethod::ChannelBind);
    request.AddU32(StunAttr::ChannelNumber, uint32_t{kChannel} << 16)
        .AddAddress(StunAttr::XorPeerAddress, m_channelPeer);
    Request(request, [this](int status, const CStunMessage*) { m_bChannelBound = status == P2P_SUCCESS; });
}

void CTurnSession::RenewPeers()
{
    for (const CAddress& host : m_permitted)
        RequestPermission(host);
    if (m_channelPeer)
        RequestChannel();
    m_peersTimer.Arm(kPeerRenewal);
}

void CTurnSession::SendToPeer(const CAddress& peer, ByteView data)
{
    if (!IsReady())
        return;
    if (m_bChannelBound && peer == m_channelPeer) {
        CByteWriter packet;
        packet.U16Be(kChannel).U16Be(static_cast<uint16_t>(data.size())).Append(data).Align(4);
        return m_send(m_server, packet.View());
    }
    Permit(peer);
    CStunMessage indication(StunMethod::Send, StunClass::Indication);
    m_send(m_server, indication.AddAddress(StunAttr::XorPeerAddress, peer).Add(StunAttr::Data, data).Encode());
}

} // namespace Qiv::P2p
