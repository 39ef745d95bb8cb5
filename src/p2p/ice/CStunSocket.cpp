#include "p2p/ice/CStunSocket.h"

#include "p2p/p2p.h"

namespace Qiv::P2p {
namespace {

constexpr auto kKeepAliveInterval = 25s;
constexpr int kPoolAttempts = 3;

} // namespace

CStunSocket::CStunSocket(CEventLoop& loop, CPortPool& ports, const CAddress& server, Events events)
    : m_ports(ports), m_server(server), m_events(std::move(events)), m_socket(loop),
      m_client(loop, std::bind_front(&CSocket::SendTo, &m_socket)), m_keepAliveTimer(loop, [this] { AskServer(); })
{}

CStunSocket::~CStunSocket()
{
    m_socket.Close();
    if (m_poolPort)
        m_ports.Put(*m_poolPort);
}

int CStunSocket::Open()
{
    // A pool port that something else holds is not given back.
    for (int attempt = 0; attempt < kPoolAttempts && !m_poolPort; ++attempt) {
        if (const auto port = m_ports.Take(); port && Bind(*port) == P2P_SUCCESS)
            m_poolPort = port;
    }
    const int status = m_poolPort ? P2P_SUCCESS : Bind(0);
    if (status == P2P_SUCCESS)
        AskServer();
    return status;
}

int CStunSocket::Bind(uint16_t port)
{
    return m_socket.OpenUdp(CAddress::Any(m_server.Family(), port), std::bind_front(&CStunSocket::OnDatagram, this));
}

void CStunSocket::AskServer()
{
    m_client.Request(CStunMessage(StunMethod::Binding), m_server, {}, [this](int status, const CStunMessage* response) {
        // A connection that is up does not need the server's answer.
        if (m_mapped)
            return m_keepAliveTimer.Arm(kKeepAliveInterval);
        if (status != P2P_SUCCESS || !response->MappedAddress())
            return m_events.onMapped(status != P2P_SUCCESS ? status : P2P_ESTUNMESSAGE);
        m_mapped = *response->MappedAddress();
        m_keepAliveTimer.Arm(kKeepAliveInterval);
        m_events.onMapped(P2P_SUCCESS);
    });
}

void CStunSocket::OnDatagram(const CAddress& from, ByteView datagram)
{
    if (from != m_server)
        return m_events.onDatagram(from, datagram);
    if (const DecodedStun decoded = CStunMessage::Decode(datagram); decoded.status == P2P_SUCCESS)
        m_client.OnResponse(from, decoded.message);
}

} // namespace Qiv::P2p
