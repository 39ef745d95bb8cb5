// The C interface: transports and their connections.
#include "base/Settings.h"
#include "base/Text.h"
#include "p2p/Library.h"
#include "p2p/io/Log.h"
#include "p2p/io/Status.h"

using namespace Qiv;
using namespace Qiv::P2p;

namespace {

constexpr int kOptionCount = 2;

// Returns `body(transport)` for a transport that is registered at its server.
template <class Body>
int WithTransport(p2p_transport* pointer, Body body)
{
    if (!pointer)
        return P2P_EINVAL;
    return WithLibrary([&](Library& library, Lock&) -> int {
        const auto found = library.transports.find(ToHandle(pointer));
        if (found == library.transports.end())
            return P2P_EGONE;
        return found->second.IsUsable() ? body(found->second) : P2P_EINVALIDOP;
    });
}

template <class Body>
int WithConnection(p2p_transport* pointer, int connId, Body body)
{
    return WithTransport(pointer, [&](CTransport& transport) -> int {
        CConnection* connection = transport.Find(connId);
        return connection ? body(*connection) : P2P_EGONE;
    });
}

int GetAddress(p2p_transport* transport, int connId, Candidate CandidatePair::*side, char* buffer, int* size, int* type)
{
    if (!buffer || !size || *size <= 0)
        return P2P_EINVAL;
    return WithConnection(transport, connId, [&](const CConnection& connection) {
        const Candidate& candidate = connection.Pair().*side;
        const std::string text = candidate.address.Text();
        if (text.size() < static_cast<size_t>(*size))
            CopyText({buffer, text.size() + 1}, text);
        else
            *size = static_cast<int>(text.size() + 1);
        if (type)
            *type = static_cast<int>(candidate.type);
        return P2P_SUCCESS;
    });
}

// A family that the system does not have fails the allocation, which the application learns as its outcome.
ServerConfig ReadServerConfig(const p2p_transport_cfg& cfg, const std::string& automaticUser)
{
    const std::vector<std::string_view> lines = Split(cfg.server, '\n');
    const int family = lines.size() > 1 ? ParseNumber<int>(lines[1]).value_or(-1) : AF_INET;

    const bool isAutomatic = cfg.auto_user == 1;
    const TurnAccount account{isAutomatic ? automaticUser : cfg.user,
                              isAutomatic ? Settings::Get().p2pPassword : cfg.password, cfg.use_tcp != 0};
    return ServerConfig{std::string(lines.front()), cfg.port, family, account};
}

// The connection is looked up anew after every wait, as it may have gone.
int SendBlocking(Library& library, Lock& lock, Handle handle, int connId, ByteView data)
{
    while (!data.empty()) {
        const auto transport = library.transports.find(handle);
        CConnection* connection = transport != library.transports.end() ? transport->second.Find(connId) : nullptr;
        if (!connection || connection->HasEnded())
            return P2P_EGONE;
        CTunnel* tunnel = connection->Tunnel();
        if (!tunnel)
            return P2P_EINVALIDOP;
        if (tunnel->IsPaused()) {
            library.runtime.AwaitChange(lock);
            continue;
        }
        const ByteView piece = data.first(std::min(data.size(), kMaxTunnelPayload));
        if (const int result = tunnel->SendUserData(piece); result > 0)
            return result;
        data = data.subspan(piece.size());
    }
    return P2P_SUCCESS;
}

} // namespace

int p2p_transport_create(const p2p_transport_cfg* cfg, p2p_transport** transport)
{
    if (!cfg || !transport || !cfg->server || (cfg->auto_user != 1 && (!cfg->user || !cfg->password)))
        return P2P_EINVAL;
    return WithLibrary([&](Library& library, Lock&) -> int {
        const Handle handle = NewHandle();
        const std::string logName = Format("p2p%p", ToPointer<void>(handle));
        P2P_LOG(logName.c_str(), "create_assist_icest %p start", ToPointer<void>(handle));
        ServerConfig server =
            ReadServerConfig(*cfg, library.runtime.ClientId() + Format("%p", ToPointer<void>(handle)));
        const int family = server.family;
        library.transports.try_emplace(handle, library.runtime, handle, std::move(server),
                                       cfg->local_addr ? cfg->local_addr : "127.0.0.1",
                                       CApplication(ToPointer<p2p_transport>(handle), cfg->cb, cfg->user_data));
        P2P_LOG(logName.c_str(), "create_assist_icest %p, af is %d, end", ToPointer<void>(handle), family);
        P2P_LOG(logName.c_str(), "p2p transport %p created", ToPointer<void>(handle));
        *transport = ToPointer<p2p_transport>(handle);
        return P2P_SUCCESS;
    });
}

// On the worker thread it cannot wait for the callback that it is called from.
void p2p_transport_destroy(p2p_transport* transport)
{
    WithLibrary([handle = ToHandle(transport)](Library& library, Lock& lock) {
        const auto found = library.transports.find(handle);
        if (found == library.transports.end()) {
            // The first call may have come from a callback that is still running.
            library.runtime.AwaitCallbacks(lock, handle);
            return P2P_SUCCESS;
        }
        const std::string logName = found->second.LogName();
        void* const id = ToPointer<void>(handle);
        P2P_LOG(logName.c_str(), "p2p_transport_destroy %p begin", id);
        // On the worker thread the call returns first and the transport goes after it; any other thread is told that
        // the transport has gone.
        const bool isWorker = library.runtime.IsWorker();
        if (isWorker) {
            P2P_LOG(logName.c_str(), "p2p_transport_destroy 1 %p end", id);
            P2P_LOG("p2p_destroy", "p2p_transport_destroy %p end", id);
        } else {
            P2P_LOG(logName.c_str(), "p2p_transport_destroy 2 %p end", id);
        }
        library.transports.erase(found);
        P2P_LOG(logName.c_str(), "p2p transport %p destroyed", id);
        if (!isWorker) {
            library.runtime.AwaitCallbacks(lock, handle);
            P2P_LOG("p2p_destroy", "p2p_transport_destroy 3 %p end", id);
            P2P_LOG("p2p_destroy", "p2p_transport_destroy %p end", id);
        }
        return P2P_SUCCESS;
    });
}

int p2p_transport_connect(p2p_transport* transport, const char* remote_user, void* conn_user_data, int* conn_id)
{
    if (!remote_user || !conn_id)
        return P2P_EINVAL;
    return WithTransport(transport,
                         [&](CTransport& found) { return found.Connect(remote_user, conn_user_data, *conn_id); });
}

void p2p_transport_disconnect(p2p_transport* transport, int conn_id)
{
    WithTransport(transport, [&](CTransport& found) {
        P2P_LOG(found.LogName(), "pj_p2p_transport_disconnect %p conn_id %d", found.LogId(), conn_id);
        found.Remove(conn_id);
        return P2P_SUCCESS;
    });
}

int p2p_transport_send(p2p_transport* transport, int conn_id, const char* data, int len, int* status)
{
    int failure = -1;
    const int result =
        !transport || !data || len <= 0 ? P2P_EINVAL : WithLibrary([&](Library& library, Lock& lock) -> int {
            const auto found = library.transports.find(ToHandle(transport));
            if (found == library.transports.end())
                failure = 0;
            else if (!found->second.IsUsable())
                return P2P_EINVALIDOP;
            return SendBlocking(library, lock, ToHandle(transport), conn_id, AsBytes(data, len));
        });
    if (status)
        *status = result;
    return result == P2P_SUCCESS ? len : failure;
}

int p2p_get_conn_remote_addr(p2p_transport* transport, int conn_id, char* addr, int* len, int* cand_type)
{
    return GetAddress(transport, conn_id, &CandidatePair::remote, addr, len, cand_type);
}

int p2p_get_conn_local_addr(p2p_transport* transport, int conn_id, char* addr, int* len, int* cand_type)
{
    return GetAddress(transport, conn_id, &CandidatePair::local, addr, len, cand_type);
}

// A connection that cannot be found leaves the record as it was, and is no error.
int p2p_get_conn_info(p2p_transport* transport, int conn_id, p2p_conn_info* info)
{
    if (!transport || !info)
        return P2P_EINVAL;
    WithConnection(transport, conn_id, [&](const CConnection& connection) {
        *info = connection.Info();
        return P2P_SUCCESS;
    });
    return P2P_SUCCESS;
}

int p2p_set_conn_opt(p2p_transport* transport, int conn_id, int option, const void* value, int size)
{
    return WithConnection(transport, conn_id, [&](CConnection& connection) {
        if (option < 0 || option >= kOptionCount)
            return P2P_EINVALIDOP;
        if (connection.Tunnel())
            return P2P_ENOTSUP;
        return value && size == sizeof(int) ? P2P_SUCCESS : P2P_EINVAL;
    });
}

int p2p_create_tcp_proxy(p2p_transport* transport, int conn_id, unsigned short remote_port, unsigned short* local_port)
{
    if (!local_port)
        return P2P_EINVAL;
    return WithConnection(transport, conn_id, [&](CConnection& connection) -> int {
        if (!connection.Call().initiative || connection.HasEnded())
            return P2P_EGONE;
        return connection.Tunnel() ? connection.Tunnel()->Listen(remote_port, *local_port) : P2P_EINVALIDOP;
    });
}

void p2p_destroy_tcp_proxy(p2p_transport* transport, int conn_id, unsigned short local_port)
{
    WithConnection(transport, conn_id, [&](CConnection& connection) {
        if (connection.Tunnel())
            connection.Tunnel()->StopListening(local_port);
        return P2P_SUCCESS;
    });
}

int p2p_proxy_get_remote_addr(p2p_transport* transport, unsigned short port, char* addr, int* len)
{
    if (!addr || !len || *len <= 0)
        return P2P_EINVAL;
    return WithTransport(transport, [&](CTransport& found) {
        P2P_LOG(found.LogName(), "p2p_proxy_get_remote_addr %p port %d", static_cast<void*>(transport), port);
        const CConnection* connection = found.FindByLocalPort(port);
        int result = P2P_ENOTFOUND;
        if (connection) {
            const std::string text = connection->RemotePublicAddress().BracketedHost();
            // A buffer that is too small learns the size that fits, terminator included.
            const bool fits = CopyText({addr, static_cast<size_t>(*len)}, text);
            *len = static_cast<int>(fits ? text.size() : text.size() + 1);
            result = fits ? P2P_SUCCESS : P2P_ETOOSMALL;
        }
        P2P_LOG(found.LogName(), "p2p_proxy_get_remote_addr %p port %d, result %d", static_cast<void*>(transport), port,
                result);
        return result;
    });
}

int p2p_transport_server_net_state(p2p_transport* transport)
{
    int state = P2P_NET_STATE_UNKNOWN;
    WithTransport(transport, [&](CTransport& found) {
        state = found.Registration().NetState();
        return P2P_SUCCESS;
    });
    return state;
}
