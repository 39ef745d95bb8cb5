#include "idlink/session/Body.h"

#include "base/Text.h"

namespace Qiv::IdLink {
namespace {

constexpr uint16_t kFamily = 2;
constexpr size_t kAddressPadding = 8;

} // namespace

std::optional<std::string> ParseUid(const char* text)
{
    std::string uid(TextOf(text, IDLINK_UID_LENGTH));
    for (char& c : uid) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9'))
            return std::nullopt;
    }
    return uid.size() == IDLINK_UID_LENGTH ? std::optional(uid) : std::nullopt;
}

RandomId CBodyReader::Id()
{
    const RandomId id{U32Le(), U32Le()};
    return id.second == 0 ? RandomId::Short(id.first) : id;
}

Address CBodyReader::Endpoint()
{
    Skip(sizeof kFamily);
    const uint16_t port = U16Be();
    const uint32_t ip = U32Be();
    Skip(kAddressPadding);
    return {ip, port};
}

void CBodyReader::Endpoints(std::span<Address> addresses)
{
    for (Address& address : addresses)
        address = Endpoint();
}

CBody& CBody::Text(std::string_view text, size_t size)
{
    text = text.substr(0, size);
    return Append(AsBytes(text)).Zeros(size - text.size());
}

CBody& CBody::Endpoint(Address address)
{
    m_writer.U16Le(address == Address{} ? 0 : kFamily).U16Be(address.port).U32Be(address.ip);
    return Zeros(kAddressPadding);
}

CBody& CBody::Endpoints(std::span<const Address> addresses)
{
    for (const Address address : addresses)
        Endpoint(address);
    return *this;
}

CBody& CBody::Flags(const WanFlags& flags)
{
    for (const uint32_t word : flags)
        U32(word);
    return *this;
}

} // namespace Qiv::IdLink
