// Reading and writing the fields that message bodies are made of.
#pragma once

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "idlink/idlink.h"
#include "idlink/session/Address.h"
#include "idlink/session/Packet.h"

#include <array>
#include <string>

namespace Qiv::IdLink {

constexpr size_t kAddressSize = 16;

using LanAddresses = std::array<Address, 4>;
using WanAddresses = std::array<Address, 8>;
using WanFlags = std::array<uint32_t, 8>;

// The UID in upper case, provided that `text` begins with 20 letters and digits.
std::optional<std::string> ParseUid(const char* text);

class CBodyReader : public CByteReader {
public:
    using CByteReader::CByteReader;

    std::string Uid() { return std::string(Text(IDLINK_UID_LENGTH)); }
    RandomId Id();
    Address Endpoint();
    void Endpoints(std::span<Address> addresses);
};

// Calls chain.
class CBody {
public:
    CBody& U8(unsigned value) { return Then(m_writer.U8(static_cast<uint8_t>(value))); }
    CBody& U16(unsigned value) { return Then(m_writer.U16Le(static_cast<uint16_t>(value))); }
    CBody& U32(uint32_t value) { return Then(m_writer.U32Le(value)); }
    CBody& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    CBody& Append(ByteView bytes) { return Then(m_writer.Append(bytes)); }
    CBody& Zeros(size_t count) { return Then(m_writer.Zeros(count)); }
    CBody& PadTo(size_t size) { return Then(m_writer.PadTo(size)); }

    // A field of `size` bytes, which the text may fill to the last.
    CBody& Text(std::string_view text, size_t size);
    CBody& Uid(std::string_view uid) { return Text(uid, IDLINK_UID_LENGTH); }
    CBody& Id(const RandomId& id) { return U32(id.first).U32(id.second); }
    CBody& Endpoint(Address address);
    CBody& Endpoints(std::span<const Address> addresses);
    CBody& Flags(const WanFlags& flags);

    operator ByteView() const { return m_writer.View(); }

private:
    CBody& Then(CByteWriter&) { return *this; }

    CByteWriter m_writer;
};

} // namespace Qiv::IdLink
