#include "sdk/net/DnsMessage.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/CQivLog.h"
#include "base/Text.h"

namespace QivSdk {
namespace {

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxLabel = 63;
constexpr uint16_t kRecursionDesired = 0x0100;
constexpr uint16_t kResponseMask = 0xF80F; // The response bit, the opcode and the response code.
constexpr uint16_t kGoodResponse = 0x8000;
constexpr uint8_t kPointerMark = 0xC0;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kClassIn = 1;

// A name ends with an empty label or with a pointer, which is not followed.
void SkipName(Qiv::CByteReader& reader)
{
    while (const uint8_t length = reader.U8()) {
        if (length >= kPointerMark)
            return reader.Skip(1);
        if (length > kMaxLabel)
            return reader.Fail();
        reader.Skip(length);
    }
}

} // namespace

std::vector<uint8_t> PakageDNS(std::string_view host, uint16_t id)
{
    if (host.empty())
        QIV_LOG_INFO("domain is null");
    if (host.empty() || host.size() > kMaxName)
        return {};

    Qiv::CByteWriter query;
    query.U16Be(id).U16Be(kRecursionDesired).U16Be(1).PadTo(kHeaderSize);
    for (const std::string_view label : Qiv::Split(host, '.')) {
        if (label.empty() || label.size() > kMaxLabel)
            return {};
        query.U8(static_cast<uint8_t>(label.size())).Append(label);
    }
    return query.U8(0).U16Be(kTypeA).U16Be(kClassIn).Take();
}

bool IsAnswerTo(std::span<const uint8_t> answer, std::span<const uint8_t> query)
{
    Qiv::CByteReader reader(answer);
    const uint16_t id = reader.U16Be();
    reader.Skip(sizeof(uint16_t)); // Flags.
    const uint16_t questions = reader.U16Be();
    reader.Seek(kHeaderSize);
    const std::string_view asked = Qiv::AsText(query.subspan(kHeaderSize));
    return id == Qiv::CByteReader(query).U16Be() && questions == 1 &&
           Qiv::EqualsNoCase(Qiv::AsText(reader.Take(asked.size())), asked);
}

std::optional<std::array<uint8_t, 4>> RecvAnalyse(std::span<const uint8_t> answer, size_t queryLength)
{
    using Address = std::array<uint8_t, 4>;

    Qiv::CByteReader reader(answer);
    reader.Skip(sizeof(uint16_t)); // Id.
    if ((reader.U16Be() & kResponseMask) != kGoodResponse) {
        QIV_LOG_ERROR("not a \"standard query response no error\"! ");
        return std::nullopt;
    }
    reader.Skip(sizeof(uint16_t)); // Question count.
    const uint16_t records = reader.U16Be();
    reader.Seek(queryLength);

    for (uint16_t i = 0; i < records && reader.Ok(); ++i) {
        SkipName(reader);
        const uint16_t type = reader.U16Be();
        const uint16_t recordClass = reader.U16Be();
        reader.Skip(sizeof(uint32_t)); // Time to live.
        const Qiv::ByteView data = reader.Take(reader.U16Be());
        if (type == kTypeA && recordClass == kClassIn && data.size() == sizeof(Address))
            return Qiv::CByteReader(data).Record<Address>();
    }
    return std::nullopt;
}

} // namespace QivSdk
