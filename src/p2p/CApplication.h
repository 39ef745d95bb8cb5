#pragma once

#include "base/Bytes.h"
#include "p2p/p2p.h"

#include <functional>
#include <string>

namespace Qiv::P2p {

// A transport's callback table. Each function makes one call with its arguments bound, which stays valid whatever
// happens to the transport, and is empty when the application left that slot null.
class CApplication {
public:
    using Call = std::function<void()>;

    CApplication(p2p_transport* transport, const p2p_transport_cb* table, void* userData)
        : m_transport(transport), m_table(table ? *table : p2p_transport_cb{}), m_userData(userData)
    {}

    bool Accepts() const { return m_table.on_accept != nullptr; }

    Call CreateComplete(int status) const { return Bind(m_table.on_create_complete, status, m_userData); }
    Call DisconnectServer(int status) const { return Bind(m_table.on_disconnect_server, status, m_userData); }
    Call Accept(int connId) const { return Bind(m_table.on_accept, connId, m_userData); }

    Call ConnectComplete(int connId, int status, void* connUserData) const
    {
        return Bind(m_table.on_connect_complete, connId, status, m_userData, connUserData);
    }

    Call ConnectionDisconnect(int connId, void* connUserData) const
    {
        return Bind(m_table.on_connection_disconnect, connId, m_userData, connUserData);
    }

    Call RecvData(int connId, void* connUserData, ByteView data) const
    {
        if (!m_table.on_recv_data)
            return {};
        return [*this, connId, connUserData, copy = std::string(AsText(data))] {
            m_table.on_recv_data(m_transport, connId, m_userData, connUserData, copy.data(),
                                 static_cast<int>(copy.size()));
        };
    }

    Call ProxyConnected(uint16_t port, const std::string& remote) const
    {
        if (!m_table.on_proxy_connected)
            return {};
        return [*this, port, remote] { m_table.on_proxy_connected(m_transport, port, remote.c_str()); };
    }

private:
    template <class Function, class... Arguments>
    Call Bind(Function* function, Arguments... arguments) const
    {
        return function ? Call(std::bind_front(function, m_transport, arguments...)) : Call();
    }

    p2p_transport* m_transport;
    p2p_transport_cb m_table;
    void* m_userData;
};

} // namespace Qiv::P2p
