// One end of a tunnel, for tests that need it in a process or a network of its own. It runs until its input ends.
//
//   p2p-peer SERVER USER PASSWORD serve HOST[:PORT]   prints "ready" once registered
//   p2p-peer SERVER USER PASSWORD call USER PORT      prints "ready", then "tunnel LOCAL_PORT direct|relayed LOCAL
//   REMOTE"
#include "p2p/p2p.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr unsigned short kServerPort = 3478;

struct Peer {
    int output = -1;
    const char* callee = nullptr;
    unsigned short remotePort = 0;
};

void OnRegistered(p2p_transport* transport, int status, void* userData)
{
    const Peer& peer = *static_cast<Peer*>(userData);
    dprintf(peer.output, status == P2P_SUCCESS ? "ready\n" : "failed %d\n", status);
    int connId = 0;
    if (peer.callee)
        p2p_transport_connect(transport, peer.callee, nullptr, &connId);
}

void OnConnected(p2p_transport* transport, int connId, int status, void* userData, void*)
{
    const Peer& peer = *static_cast<Peer*>(userData);
    unsigned short port = 0;
    p2p_conn_info info{};
    p2p_get_conn_info(transport, connId, &info);
    if (status == P2P_SUCCESS && p2p_create_tcp_proxy(transport, connId, peer.remotePort, &port) == P2P_SUCCESS)
        dprintf(peer.output, "tunnel %d %s %s %s\n", port, info.conn_type == P2P_CONN_DIRECT ? "direct" : "relayed",
                info.local_addr, info.remote_addr);
    else
        dprintf(peer.output, "failed %d\n", status);
}

} // namespace

int main(int argc, char** argv)
{
    const bool serves = argc == 6 && argv[4] == std::string_view("serve");
    if (!serves && argc != 7)
        return 2;

    // The library logs to standard output, which is kept for the lines above.
    Peer peer{dup(STDOUT_FILENO)};
    if (!std::freopen("/dev/null", "w", stdout) || p2p_init(nullptr) != P2P_SUCCESS)
        return 1;

    p2p_transport_cb callbacks{.on_create_complete = OnRegistered, .on_connect_complete = OnConnected};
    p2p_transport_cfg config{.server = argv[1],
                             .port = kServerPort,
                             .user = argv[2],
                             .password = argv[3],
                             .user_data = &peer,
                             .cb = &callbacks};
    if (serves) {
        callbacks.on_accept = [](p2p_transport*, int, void*) {};
        config.local_addr = argv[5];
    } else {
        peer.callee = argv[5];
        peer.remotePort = static_cast<unsigned short>(std::atoi(argv[6]));
    }

    p2p_transport* transport = nullptr;
    const int status = p2p_transport_create(&config, &transport);
    while (status == P2P_SUCCESS && std::getchar() != EOF) {
    }
    p2p_uninit();
    return status == P2P_SUCCESS ? 0 : 1;
}
