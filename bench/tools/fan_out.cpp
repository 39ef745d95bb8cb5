// Forwards one camera connection to several players from one thread, which writes what it reads to each player in
// turn, for the benchmark of the core's players: the least that sending each picture to each of them takes here.
//     fan-out LISTEN_PORT CAMERA_PORT PLAYERS
// The first player's request goes to the camera, and the camera's first reply to every player as it connects. It
// exits when the camera or a player closes.
#include "base/CFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

void NoDelay(int socket)
{
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int socket, std::span<const char> bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes = bytes.subspan(static_cast<size_t>(sent));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LISTEN_PORT CAMERA_PORT PLAYERS\n", argv[0]);
        return 2;
    }
    const size_t players = std::strtoul(argv[3], nullptr, 10);
    const Qiv::CFd listener(socket(AF_INET, SOCK_STREAM, 0));
    const int on = 1;
    setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in listenAddress = Loopback(std::atoi(argv[1]));
    if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&listenAddress), sizeof listenAddress) != 0 ||
        listen(listener.Get(), 16) != 0) {
        std::perror("listen");
        return 1;
    }

    const Qiv::CFd camera(socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in cameraAddress = Loopback(std::atoi(argv[2]));
    if (connect(camera.Get(), reinterpret_cast<const sockaddr*>(&cameraAddress), sizeof cameraAddress) != 0) {
        std::perror("connect");
        return 1;
    }
    NoDelay(camera.Get());

    std::vector<Qiv::CFd> connected;
    std::vector<char> buffer(1 << 20);
    std::vector<char> greeting;
    for (;;) {
        pollfd events[] = {{camera.Get(), POLLIN, 0}, {listener.Get(), POLLIN, 0}};
        const nfds_t watched = connected.size() < players ? 2 : 1;
        if (poll(events, watched, -1) < 0)
            return 1;
        if (events[0].revents) {
            const ssize_t count = recv(camera.Get(), buffer.data(), buffer.size(), 0);
            if (count <= 0)
                return 0;
            const std::span<const char> bytes(buffer.data(), static_cast<size_t>(count));
            if (greeting.empty())
                greeting.assign(bytes.begin(), bytes.end());
            for (const Qiv::CFd& player : connected) {
                if (!SendAll(player.Get(), bytes))
                    return 0;
            }
        }
        if (watched == 2 && events[1].revents) {
            Qiv::CFd player(accept(listener.Get(), nullptr, nullptr));
            const ssize_t count = player ? recv(player.Get(), buffer.data(), buffer.size(), 0) : -1;
            if (count <= 0)
                return 1;
            NoDelay(player.Get());
            if (connected.empty() ? !SendAll(camera.Get(), {buffer.data(), static_cast<size_t>(count)})
                                  : !SendAll(player.Get(), greeting))
                return 1;
            connected.push_back(std::move(player));
        }
    }
}
