#pragma once

#include "p2p/io/CAddress.h"
#include "p2p/stun/StunTypes.h"

namespace Qiv::P2p {

inline constexpr size_t kStunHeaderSize = 20;

// The most that a peer's or server's buffer takes of a request or a response.
inline constexpr size_t kMaxStunMessage = 800;

// What Encode appends after the attributes.
struct StunSeal {
    std::string key; // for MESSAGE-INTEGRITY; empty for none
    bool fingerprint = false;
};

struct DecodedStun;

// One STUN message. Attributes keep their order; a getter reads the first of its type.
class CStunMessage {
public:
    // The magic cookie and the transaction id.
    using Id = std::array<uint8_t, 16>;

    CStunMessage() = default;

    // With a new id.
    explicit CStunMessage(StunMethod method, StunClass kind = StunClass::Request);

    // A cheap look at the first byte, to tell STUN from what shares a socket with it.
    static bool MayBeStun(ByteView packet);
    static DecodedStun Decode(ByteView packet);
    Bytes Encode(const StunSeal& seal = {}) const;

    // The responses to this request.
    CStunMessage Success() const;
    CStunMessage Error(int code, std::string_view reason = {}) const;

    StunMethod Method() const { return m_method; }
    StunClass Class() const { return m_class; }
    bool IsResponse() const { return m_class == StunClass::Success || m_class == StunClass::Error; }
    const Id& TransactionId() const { return m_id; }

    // The same message under a new id.
    CStunMessage Renewed() const;

    CStunMessage& Add(StunAttr type, ByteView value = {});
    CStunMessage& AddText(StunAttr type, std::string_view text) { return Add(type, AsBytes(text)); }
    CStunMessage& AddU32(StunAttr type, uint32_t value);
    CStunMessage& AddU64(StunAttr type, uint64_t value);
    CStunMessage& AddAddress(StunAttr type, const CAddress& address);
    CStunMessage& AddSoftware();

    // Views last as long as the message.
    std::optional<ByteView> Find(StunAttr type) const;
    bool Has(StunAttr type) const { return Find(type).has_value(); }
    std::optional<std::string_view> Text(StunAttr type) const;
    std::optional<uint32_t> U32(StunAttr type) const;
    std::optional<uint64_t> U64(StunAttr type) const;
    std::optional<CAddress> Address(StunAttr type) const;

    // From XOR-MAPPED-ADDRESS, or else from an old server's MAPPED-ADDRESS.
    std::optional<CAddress> MappedAddress() const;

    // Of a response: 0 for a success, never 0 for an error.
    int Status() const;

    // Whether a decoded message has a MESSAGE-INTEGRITY made with this key.
    bool IsSignedWith(std::string_view key) const;

private:
    struct Attribute {
        StunAttr type;
        Bytes value;
    };

    void DecodeAttributes(ByteView packet, DecodedStun& result);
    CAddress Masked(StunAttr type, const CAddress& address) const;

    StunMethod m_method{};
    StunClass m_class{};
    Id m_id{};
    std::vector<Attribute> m_attributes;
    Bytes m_signedPart; // what the MESSAGE-INTEGRITY of a decoded message covers
};

struct DecodedStun {
    int status = 0;
    CStunMessage message;                // of use only with status 0
    std::optional<CStunMessage> refusal; // the error response that a faulty request is owed
};

// The key of a long-term credential.
std::string LongTermKey(std::string_view user, std::string_view realm, std::string_view password);

} // namespace Qiv::P2p
