#include "sdk/camera/protocol/CVxTunnel.h"

#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/camera/protocol/ErrorCodes.h"

#include <utility>

namespace QivSdk::Protocol {
namespace {

using namespace std::chrono_literals;

constexpr size_t kMarkerIndex = 21;
constexpr size_t kAreaIndex = 22;
constexpr uint16_t kDevicePort = 50000;
constexpr int kModeDirect = 0;
constexpr int kModeRelayed = 1;

// A transport or a connection that fails early is still waited out. That paces the attempts that the servers see.
constexpr auto kDispatchLimit = 8s;
constexpr auto kTransportLimit = 5s;
constexpr auto kConnectLimit = 30s;

std::string StatusText(int status)
{
    char text[256];
    return p2p_strerror(status, text, sizeof text).ptr;
}

CVxTunnel& TunnelOf(void* userData)
{
    return *static_cast<CVxTunnel*>(userData);
}

} // namespace

bool CVxTunnel::IsMarked(std::string_view uid, char marker)
{
    return uid.size() > kMarkerIndex && uid[kMarkerIndex] == marker;
}

char CVxTunnel::AreaOf(std::string_view uid)
{
    return uid.size() > kAreaIndex ? uid[kAreaIndex] : '\0';
}

std::optional<uint16_t> CVxTunnel::Open(const std::string& uid, const std::string& dispatchServers,
                                        const std::stop_token& stop)
{
    if (m_pTransport)
        VX_LOG(*this, m_failureLevel, "p2p transport already created, destroy it first!");
    Close();

    std::optional<uint16_t> port;
    if (Dispatch(uid, dispatchServers, stop) && CreateTransport(stop) && Connect(uid, stop))
        port = Listen();
    if (!port)
        Close();
    return port;
}

// The connection and its port go with the transport.
void CVxTunnel::Close()
{
    p2p_transport_destroy(std::exchange(m_pTransport, nullptr));
    m_iConnId = -1;
    m_bConnected = false;
    SetState(State::Nothing);
}

bool CVxTunnel::Dispatch(const std::string& uid, const std::string& servers, const std::stop_token& stop)
{
    p2p_dispatch_requester* requester = nullptr;
    if (const int status = p2p_query_dispatch_server(uid.c_str(), servers.c_str(), this, ds_callback, &requester)) {
        VX_LOG(*this, m_failureLevel, "p2p_query_dispatch_server ret = %d,will return!", status);
        return false;
    }
    const State state = Await({State::Dispatched, State::DispatchFailed}, kDispatchLimit, stop);
    destroy_p2p_dispatch_requester(requester);

    if (state == State::DispatchFailed)
        VX_LOG(*this, m_failureLevel, "p2p_query_dispatch_server failed,will return!");
    else if (stop.stop_requested())
        VX_LOG(*this, kLogInfo, "m_quit111111111= %d", 1);
    return state == State::Dispatched && !stop.stop_requested();
}

bool CVxTunnel::CreateTransport(const std::stop_token& stop)
{
    SetState(State::Nothing);
    const p2p_transport_cb callbacks{on_create_complete, on_disconnect_server, on_connect_complete,
                                     on_connection_disconnect};
    const p2p_transport_cfg config{
        .server = m_server.c_str(), .port = m_serverPort, .auto_user = 1, .user_data = this, .cb = &callbacks};
    if (const int status = p2p_transport_create(&config, &m_pTransport)) {
        RecordErrorCode(status);
        VX_LOG(*this, m_failureLevel, "create p2p transport failed: %s", StatusText(status).c_str());
        return false;
    }

    const bool isReady = Await({State::TransportReady}, kTransportLimit, stop) == State::TransportReady;
    if (stop.stop_requested())
        VX_LOG(*this, kLogInfo, "m_quit22222222= %d", 1);
    else if (!isReady)
        VX_LOG(*this, m_failureLevel, "p2p transport connect server failed");
    return isReady && !stop.stop_requested();
}

bool CVxTunnel::Connect(const std::string& uid, const std::stop_token& stop)
{
    if (const int status = p2p_transport_connect(m_pTransport, uid.c_str(), nullptr, &m_iConnId)) {
        RecordErrorCode(status);
        VX_LOG(*this, m_failureLevel, "p2p connect remote user failed: %s", StatusText(status).c_str());
        return false;
    }

    const bool isConnected = Await({State::Connected}, kConnectLimit, stop) == State::Connected;
    if (stop.stop_requested())
        VX_LOG(*this, kLogInfo, "m_quit333333333= %d", 1);
    else if (!isConnected)
        VX_LOG(*this, m_failureLevel, "p2p connect remote user failed");
    return isConnected && !stop.stop_requested();
}

std::optional<uint16_t> CVxTunnel::Listen()
{
    uint16_t port = 0;
    if (const int status = p2p_create_tcp_proxy(m_pTransport, m_iConnId, kDevicePort, &port)) {
        RecordErrorCode(status);
        VX_LOG(*this, m_failureLevel, "p2p listen failed: %s", StatusText(status).c_str());
        return std::nullopt;
    }
    VX_LOG(*this, kLogInfo, "p2p listen successful, port is %d, id = %d", port, m_iConnId);
    return port;
}

CVxTunnel::State CVxTunnel::Await(std::initializer_list<State> wanted, std::chrono::seconds limit,
                                  const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    m_changed.Wait(lock, stop, Qiv::After(limit), [&] { return std::ranges::count(wanted, m_iP2PState) > 0; });
    return m_iP2PState;
}

void CVxTunnel::SetState(State state)
{
    std::lock_guard lock(m_mutex);
    m_iP2PState = state;
    m_changed.NotifyAll();
}

void CVxTunnel::RecordErrorCode(int code)
{
    std::lock_guard lock(m_mutex);
    if (!PutErrorCode(m_iErrorCode, code))
        VX_LOG(*this, kLogError, "vx error code array full");
}

_INFO_4_APP_ CVxTunnel::TakeInfo()
{
    std::lock_guard lock(m_mutex);
    _INFO_4_APP_ info = m_info;
    TakeErrorCodes(m_iErrorCode, info);
    return info;
}

void CVxTunnel::KeepFigures(const p2p_conn_info& info)
{
    std::lock_guard lock(m_mutex);
    m_info.p2pMode = info.conn_type == P2P_CONN_DIRECT ? kModeDirect : kModeRelayed;
    m_info.connectBegin = info.connect_begin;
    m_info.connectDone = info.connect_end;
    m_info.localAddrType = info.local_cand_type;
    m_info.remoteAddrType = info.remote_cand_type;
    Qiv::CopyText(m_info.localAddr, Qiv::FieldText(info.local_addr));
    Qiv::CopyText(m_info.remoteAddr, Qiv::FieldText(info.remote_addr));
    Qiv::CopyText(m_info.localPublicAddr, Qiv::FieldText(info.local_public_addr));
    Qiv::CopyText(m_info.remotePublicAddr, Qiv::FieldText(info.remote_public_addr));
}

void CVxTunnel::ds_callback(p2p_dispatch_requester*, int status, void* self, char* server, uint16_t port,
                            unsigned value)
{
    CVxTunnel& tunnel = TunnelOf(self);
    if (status != P2P_SUCCESS) {
        VX_LOG(tunnel, tunnel.m_failureLevel, "ds_callback failed, %d\r", status);
        tunnel.RecordErrorCode(static_cast<int>(State::DispatchFailed));
        return tunnel.SetState(State::DispatchFailed);
    }
    VX_LOG(tunnel, kLogInfo, "ds_callback successed, %s, %d, %u\r", server, port, value);
    tunnel.m_server = server;
    tunnel.m_serverPort = port;
    tunnel.SetState(State::Dispatched);
}

void CVxTunnel::on_create_complete(p2p_transport*, int status, void* self)
{
    if (status == P2P_SUCCESS)
        VX_LOG(TunnelOf(self), kLogInfo, "p2p connect server successful\r");
    else
        VX_LOG(TunnelOf(self), TunnelOf(self).m_failureLevel, "p2p connect server failed: %s\r",
               StatusText(status).c_str());
    TunnelOf(self).SetState(status == P2P_SUCCESS ? State::TransportReady : State::TransportFailed);
}

void CVxTunnel::on_disconnect_server(p2p_transport*, int status, void* self)
{
    VX_LOG(TunnelOf(self), TunnelOf(self).m_failureLevel, "p2p disconnect server, %s", StatusText(status).c_str());
    TunnelOf(self).RecordErrorCode(status);
    TunnelOf(self).SetState(State::Disconnected);
}

void CVxTunnel::on_connect_complete(p2p_transport* transport, int connId, int status, void* self, void*)
{
    CVxTunnel& tunnel = TunnelOf(self);
    if (status != P2P_SUCCESS) {
        VX_LOG(tunnel, tunnel.m_failureLevel, "p2p connect remote user failed: %s, connection id %d\r",
               StatusText(status).c_str(), connId);
        tunnel.RecordErrorCode(status);
        return tunnel.SetState(State::ConnectFailed);
    }
    if (p2p_conn_info info{}; p2p_get_conn_info(transport, connId, &info) == P2P_SUCCESS) {
        VX_LOG(tunnel, kLogInfo, "p2p connect remote user successful, connection id %d %s, contype = %d \r", connId,
               info.remote_addr, info.remote_cand_type);
        tunnel.KeepFigures(info);
    }
    tunnel.m_bConnected = true;
    tunnel.SetState(State::Connected);
}

void CVxTunnel::on_connection_disconnect(p2p_transport*, int connId, void* self, void*)
{
    VX_LOG(TunnelOf(self), TunnelOf(self).m_failureLevel, "p2p connection is disconnected %d\r", connId);
    CVxTunnel& tunnel = TunnelOf(self);
    tunnel.RecordErrorCode(static_cast<int>(State::Disconnected));
    tunnel.SetState(State::Disconnected);
    tunnel.m_bConnected = false;
    if (tunnel.m_onLost)
        tunnel.m_onLost();
}

} // namespace QivSdk::Protocol
