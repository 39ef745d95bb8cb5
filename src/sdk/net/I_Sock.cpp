#include "sdk/net/I_Sock.h"

#include <algorithm>
#include <string>

namespace QivSdk {
namespace {

constexpr auto kShortWait = std::chrono::milliseconds(100);

template <class Bytes, class Move>
int MoveAll(Bytes bytes, Move moveSome)
{
    while (!bytes.empty()) {
        const int moved = moveSome(bytes);
        if (moved <= 0)
            return moved == 0 ? _SOCKET_TIMEOUT : moved;
        bytes = bytes.subspan(static_cast<size_t>(moved));
    }
    return _SOCKET_OK;
}

} // namespace

int I_Sock::ConnectTo(std::string_view host, uint16_t port, uint64_t ticks, const std::stop_token& stop)
{
    std::string copy(host);
    copy.resize(std::max(copy.size(), kLeastHostBuffer));
    const std::stop_callback quitOnStop(stop, [this] { UserQuit(); });
    return Connect(copy.data(), port, ticks);
}

int I_Sock::RecvAll(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop)
{
    return MoveAll(buffer, [&](auto rest) { return RecvSome(rest, deadline, stop); });
}

int I_Sock::SendAll(std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop)
{
    return MoveAll(data, [&](auto rest) { return SendSome(rest, deadline, stop); });
}

int I_Sock::Recv(void* buffer, size_t length, int /*flags*/, sockaddr_in* /*from*/)
{
    return RecvSome({static_cast<uint8_t*>(buffer), length}, Qiv::After(kShortWait), {});
}

int I_Sock::Send(const void* data, size_t length, int /*flags*/, sockaddr_in* /*to*/)
{
    return SendSome({static_cast<const uint8_t*>(data), length}, Qiv::After(kShortWait), {});
}

} // namespace QivSdk
