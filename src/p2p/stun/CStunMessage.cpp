#include "p2p/stun/CStunMessage.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/Text.h"
#include "p2p/io/Random.h"
#include "p2p/io/Status.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

namespace Qiv::P2p {
namespace {

constexpr std::array<uint8_t, 4> kCookie = {0x21, 0x12, 0xA4, 0x42};
constexpr uint16_t kClassBits = 0x0110;
constexpr uint16_t kFirstOptionalAttr = 0x8000;
constexpr uint32_t kFingerprintMask = 0x5354554E;
constexpr size_t kLengthOffset = 2;
constexpr size_t kAttrHeaderSize = 4;
constexpr size_t kMaxAttributes = 16;
constexpr uint8_t kFamilyV4 = 1;
constexpr uint8_t kFamilyV6 = 2;
constexpr std::string_view kSoftware = "Qiv P2P";

using Digest = std::array<uint8_t, 20>;

Digest Sign(ByteView bytes, std::string_view key)
{
    Digest digest{};
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), bytes.data(), bytes.size(), digest.data(), nullptr);
    return digest;
}

uint32_t FingerprintOf(ByteView bytes)
{
    return static_cast<uint32_t>(::crc32_z(0, bytes.data(), bytes.size())) ^ kFingerprintMask;
}

// Whether the attribute hides an address behind the message's id.
bool IsMasked(StunAttr type)
{
    return type == StunAttr::XorMappedAddress || type == StunAttr::XorPeerAddress ||
           type == StunAttr::XorRelayedAddress;
}

// Sets the header's length as if one more attribute, with a value of this size, were already there.
void CountComingAttribute(CByteWriter& out, size_t valueSize)
{
    out.PatchU16Be(kLengthOffset, static_cast<uint16_t>(out.Size() - kStunHeaderSize + kAttrHeaderSize + valueSize));
}

void WriteAttribute(CByteWriter& out, StunAttr type, ByteView value)
{
    out.U16Be(static_cast<uint16_t>(type)).U16Be(static_cast<uint16_t>(value.size())).Append(value).Align(4);
}

} // namespace

CStunMessage::CStunMessage(StunMethod method, StunClass kind) : m_method(method), m_class(kind)
{
    FillRandom(m_id);
    std::ranges::copy(kCookie, m_id.begin());
}

CStunMessage CStunMessage::Renewed() const
{
    CStunMessage renewed(m_method, m_class);
    for (const auto& [type, value] : m_attributes) {
        if (IsMasked(type) && Address(type))
            renewed.AddAddress(type, *Address(type));
        else
            renewed.Add(type, value);
    }
    return renewed;
}

bool CStunMessage::MayBeStun(ByteView packet)
{
    return !packet.empty() && (packet[0] & ~0x11) == 0;
}

DecodedStun CStunMessage::Decode(ByteView packet)
{
    if (packet.size() < kStunHeaderSize)
        return {P2P_ESTUNLENGTH};
    if (!MayBeStun(packet))
        return {P2P_ESTUNTYPE};

    CByteReader reader(packet);
    const uint16_t type = reader.U16Be();
    const size_t length = reader.U16Be();
    if (length % 4 != 0 || kStunHeaderSize + length != packet.size())
        return {P2P_ESTUNLENGTH};

    DecodedStun result;
    CStunMessage& message = result.message;
    message.m_method = static_cast<StunMethod>(type & ~kClassBits);
    message.m_class = static_cast<StunClass>(type & kClassBits);
    std::ranges::copy(reader.Take(message.m_id.size()), message.m_id.begin());
    message.DecodeAttributes(packet, result);
    if (message.m_class != StunClass::Request)
        result.refusal.reset();
    return result;
}

void CStunMessage::DecodeAttributes(ByteView packet, DecodedStun& result)
{
    const auto fail = [&result](int status, std::optional<CStunMessage> refusal) {
        result.status = status;
        result.refusal = std::move(refusal);
    };

    CByteReader reader(packet);
    reader.Skip(kStunHeaderSize);
    CByteWriter unknown;
    for (size_t count = 1; reader.Remaining() > 0; ++count) {
        const ByteView before = packet.first(reader.Position());
        const auto type = static_cast<StunAttr>(reader.U16Be());
        const ByteView value = reader.Take(reader.U16Be());
        reader.Skip(-value.size() % 4);

        const StunAttrInfo* info = FindStunAttr(type);
        if (!reader.Ok() || (info && (value.size() < info->minLength || value.size() > info->maxLength)))
            return fail(P2P_ESTUNATTRLENGTH, Error(kBadRequest, Format("Bad length of %s", info ? info->name : "???")));
        if (count > kMaxAttributes)
            return fail(P2P_ESTUNTOOMANYATTR, Error(kServerError));
        if (type == StunAttr::Fingerprint &&
            (reader.Remaining() || CByteReader(value).U32Be() != FingerprintOf(before)))
            return fail(P2P_ESTUNFINGERPRINT, std::nullopt);
        if (!m_signedPart.empty())
            continue; // What follows the signature is not covered by it.

        if (!info && static_cast<uint16_t>(type) < kFirstOptionalAttr)
            unknown.U16Be(static_cast<uint16_t>(type));
        if (type == StunAttr::MessageIntegrity) {
            CByteWriter covered;
            CountComingAttribute(covered.Append(before), value.size());
            m_signedPart = covered.Take();
        }
        Add(type, value);
    }
    if (unknown.Size() > 0)
        fail(StunStatus(kUnknownAttribute), Error(kUnknownAttribute).Add(StunAttr::UnknownAttributes, unknown.View()));
}

Bytes CStunMessage::Encode(const StunSeal& seal) const
{
    CByteWriter out;
    out.U16Be(static_cast<uint16_t>(m_method) | static_cast<uint16_t>(m_class)).U16Be(0).Append(m_id);
    for (const Attribute& attribute : m_attributes)
        WriteAttribute(out, attribute.type, attribute.value);
    out.PatchU16Be(kLengthOffset, static_cast<uint16_t>(out.Size() - kStunHeaderSize));

    if (!seal.key.empty()) {
        CountComingAttribute(out, sizeof(Digest));
        WriteAttribute(out, StunAttr::MessageIntegrity, Sign(out.View(), seal.key));
    }
    if (seal.fingerprint) {
        CountComingAttribute(out, sizeof(uint32_t));
        WriteAttribute(out, StunAttr::Fingerprint, CByteWriter().U32Be(FingerprintOf(out.View())).View());
    }
    return out.Take();
}

CStunMessage CStunMessage::Success() const
{
    CStunMessage response;
    response.m_method = m_method;
    response.m_class = StunClass::Success;
    response.m_id = m_id;
    return response;
}

CStunMessage CStunMessage::Error(int code, std::string_view reason) const
{
    CByteWriter value;
    value.U16Be(0).U8(static_cast<uint8_t>(code / 100)).U8(static_cast<uint8_t>(code % 100));
    value.Append(reason.empty() ? StatusText(StunStatus(code)) : reason);

    CStunMessage response = Success();
    response.m_class = StunClass::Error;
    response.Add(StunAttr::ErrorCode, value.View());
    return response;
}

CStunMessage& CStunMessage::Add(StunAttr type, ByteView value)
{
    m_attributes.push_back({type, ToBytes(value)});
    return *this;
}

CStunMessage& CStunMessage::AddU32(StunAttr type, uint32_t value)
{
    return Add(type, CByteWriter().U32Be(value).View());
}

CStunMessage& CStunMessage::AddU64(StunAttr type, uint64_t value)
{
    return Add(type, CByteWriter().U64Be(value).View());
}

CStunMessage& CStunMessage::AddAddress(StunAttr type, const CAddress& address)
{
    const CAddress masked = Masked(type, address);
    const uint8_t family = address.Family() == AF_INET6 ? kFamilyV6 : kFamilyV4;
    return Add(type, CByteWriter().U8(0).U8(family).U16Be(masked.Port()).Append(masked.Host()).View());
}

CStunMessage& CStunMessage::AddSoftware()
{
    return AddText(StunAttr::Software, kSoftware);
}

// Masking twice gives the address back.
CAddress CStunMessage::Masked(StunAttr type, const CAddress& address) const
{
    if (!IsMasked(type))
        return address;
    Bytes host = ToBytes(address.Host());
    for (size_t i = 0; i < host.size(); ++i)
        host[i] ^= m_id[i];
    return {host, static_cast<uint16_t>(address.Port() ^ CByteReader(m_id).U16Be())};
}

std::optional<ByteView> CStunMessage::Find(StunAttr type) const
{
    const auto found = std::ranges::find(m_attributes, type, &Attribute::type);
    return found == m_attributes.end() ? std::nullopt : std::optional<ByteView>(found->value);
}

std::optional<std::string_view> CStunMessage::Text(StunAttr type) const
{
    const auto value = Find(type);
    return value ? std::optional(AsText(*value)) : std::nullopt;
}

std::optional<uint32_t> CStunMessage::U32(StunAttr type) const
{
    const auto value = Find(type);
    return value ? std::optional(CByteReader(*value).U32Be()) : std::nullopt;
}

std::optional<uint64_t> CStunMessage::U64(StunAttr type) const
{
    const auto value = Find(type);
    return value ? std::optional(CByteReader(*value).U64Be()) : std::nullopt;
}

std::optional<CAddress> CStunMessage::Address(StunAttr type) const
{
    CByteReader reader(Find(type).value_or(ByteView()));
    reader.Skip(1);
    const uint8_t family = reader.U8();
    const uint16_t port = reader.U16Be();
    const CAddress address(reader.Rest(), port);
    if (!address || family != (address.Family() == AF_INET6 ? kFamilyV6 : kFamilyV4))
        return std::nullopt;
    return Masked(type, address);
}

std::optional<CAddress> CStunMessage::MappedAddress() const
{
    return Address(Has(StunAttr::XorMappedAddress) ? StunAttr::XorMappedAddress : StunAttr::MappedAddress);
}

int CStunMessage::Status() const
{
    if (m_class != StunClass::Error)
        return P2P_SUCCESS;
    const auto value = U32(StunAttr::ErrorCode);
    return value ? StunStatus(static_cast<int>((*value >> 8 & 7) * 100 + (*value & 0xFF))) : P2P_ESTUNMESSAGE;
}

bool CStunMessage::IsSignedWith(std::string_view key) const
{
    if (m_signedPart.empty())
        return false;
    const Digest expected = Sign(m_signedPart, key);
    return CRYPTO_memcmp(Find(StunAttr::MessageIntegrity)->data(), expected.data(), expected.size()) == 0;
}

std::string LongTermKey(std::string_view user, std::string_view realm, std::string_view password)
{
    CByteWriter text;
    text.Append(user).Append(":").Append(realm).Append(":").Append(password);
    std::array<uint8_t, 16> digest{};
    EVP_Digest(text.View().data(), text.Size(), digest.data(), nullptr, EVP_md5(), nullptr);
    return std::string(AsText(digest));
}

} // namespace Qiv::P2p
