#include "p2p/DispatchWire.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/Text.h"
#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

constexpr uint8_t kVersion = 3;
constexpr uint8_t kRegisterCommand = 1;
constexpr uint8_t kQueryCommand = 3;
constexpr uint16_t kMagic = 0xACDF;
constexpr size_t kHeaderSize = 8;
constexpr size_t kHostSize = 64;

CByteWriter Header(uint8_t command, size_t bodySize)
{
    CByteWriter out;
    out.U8(kVersion).U16Be(static_cast<uint16_t>(kHeaderSize + bodySize)).U8(command).U16Be(kMagic).U16Be(0);
    return out;
}

std::optional<DispatchServer> ReadServer(std::string_view entry)
{
    const size_t colon = entry.substr(0, entry.size() - 1).rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view rest = entry.substr(colon + 1);
    const uint16_t port = ParseNumber<uint16_t>(rest.substr(0, rest.find_first_not_of("0123456789"))).value_or(0);
    if (port == 0 || port == UINT16_MAX)
        return std::nullopt;
    return DispatchServer{std::string(entry.substr(0, colon)), port};
}

} // namespace

std::optional<std::vector<DispatchServer>> ReadServerList(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::string list(text);
    std::ranges::replace(list, ';', ',');

    std::vector<DispatchServer> servers;
    for (const std::string_view entry : Split(list, ',')) {
        if (Trim(entry).empty())
            continue;
        auto server = ReadServer(Trim(entry));
        if (!server)
            return std::nullopt;
        servers.push_back(std::move(*server));
    }
    return servers;
}

Bytes DispatchQuery(std::string_view uid)
{
    return Header(kQueryCommand, kDispatchIdSize).Text(uid, kDispatchIdSize).Take();
}

Bytes DispatchRegistration(std::string_view id, std::string_view value)
{
    return Header(kRegisterCommand, kDispatchIdSize + kDispatchValueSize)
        .Text(id, kDispatchIdSize)
        .Text(value, kDispatchValueSize)
        .Take();
}

std::optional<DispatchReply> ReadDispatchReply(ByteView datagram)
{
    CByteReader reader(datagram);
    reader.Skip(1);
    const uint16_t length = reader.U16Be();
    reader.Skip(1);
    const uint16_t magic = reader.U16Be();
    reader.Seek(kHeaderSize);

    DispatchReply reply;
    reply.result = reader.Record<int32_t>();
    if (!reader.Ok() || magic != kMagic || length != datagram.size()) {
        P2P_LOG("p2p_ds", "on_request_data_recvfrom invalid package %d %d", magic, length);
        return std::nullopt;
    }

    reply.host = reader.Text(kHostSize).substr(0, kHostSize - 1);
    if (reply.result != 0) {
        reply.port = reader.Record<uint16_t>();
        reply.value = reader.Record<uint32_t>();
        return reply;
    }
    reply.port = reader.U16Be();
    reply.value = reader.U32Be();

    // A line feed would let the host text choose the address family that follows it in the callback's text.
    if (!reader.Ok() || reply.host.empty() || reply.host.find('\n') != std::string::npos)
        return std::nullopt;
    return reply;
}

} // namespace Qiv::P2p
