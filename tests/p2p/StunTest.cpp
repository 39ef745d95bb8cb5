#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "p2p/stun/CNatTests.h"

#include <set>

namespace Qiv::P2p {
namespace {

// The test vectors of RFC 5769.
constexpr const char* kPassword = "VOkJxbRl1RmTxUk/WvJxBt";
constexpr const char* kSampleRequest =
    "00010058 2112a442 b7e7a701 bc34d686 fa87dfae 80220010 5354554e 20746573 7420636c 69656e74 00240004 6e0001ff"
    "80290008 932ff9b1 51263b36 00060009 6576746a 3a683676 59202020 00080014 9aeaa70c bfd8cb56 781ef2b5 b2d3f249"
    "c1b571a2 80280004 e57a3bcf";
constexpr const char* kSampleResponse4 =
    "0101003c 2112a442 b7e7a701 bc34d686 fa87dfae 8022000b 74657374 20766563 746f7220 00200008 0001a147 e112a643"
    "00080014 2b91f599 fd9e90c3 8c7489f9 2af9ba53 f06be7d7 80280004 c07d4c96";
constexpr const char* kSampleResponse6 =
    "01010048 2112a442 b7e7a701 bc34d686 fa87dfae 8022000b 74657374 20766563 746f7220 00200014 0002a147 0113a9fa"
    "a5d3f179 bc25f4b5 bed2b9d9 00080014 a382954e 4be67bf1 1784c97c 8292c275 bfe3ed41 80280004 c8fb0b4c";
constexpr const char* kSampleLongTerm =
    "00010060 2112a442 78ad3433 c6ad72c0 29da412e 00060012 e3839ee3 8388e383 aae38383 e382afe3 82b90000 0015001c"
    "662f2f34 39396b39 35346436 4f4c3334 6f4c3946 53547679 36347341 0014000b 6578616d 706c652e 6f726700 00080014"
    "f6702465 6dd64a3e 02b8e071 2e85c9a2 8ca89666";

CStunMessage Decoded(ByteView packet)
{
    const DecodedStun decoded = CStunMessage::Decode(packet);
    EXPECT_EQ(decoded.status, 0);
    return decoded.message;
}

TEST(StunMessage, ReadsTheRfc5769Vectors)
{
    const CStunMessage request = Decoded(FromHex(kSampleRequest));
    EXPECT_EQ(request.Text(StunAttr::Username), "evtj:h6vY");
    EXPECT_EQ(request.U32(StunAttr::Priority), 0x6e0001ffU);
    EXPECT_EQ(request.U64(StunAttr::IceControlled), 0x932ff9b151263b36U);
    EXPECT_TRUE(request.IsSignedWith(kPassword));
    EXPECT_FALSE(request.IsSignedWith("another"));

    for (const auto& [hex, host] : {std::pair(kSampleResponse4, "192.0.2.1"),
                                    std::pair(kSampleResponse6, "2001:db8:1234:5678:11:2233:4455:6677")}) {
        const CStunMessage response = Decoded(FromHex(hex));
        EXPECT_EQ(response.MappedAddress(), At(host, 32853));
        EXPECT_TRUE(response.IsSignedWith(kPassword));
        EXPECT_EQ(response.Renewed().MappedAddress(), At(host, 32853));
    }
}

TEST(StunMessage, WritesTheRfc5769LongTermVector)
{
    CStunMessage request = Decoded(FromHex("00010000 2112a442 78ad3433 c6ad72c0 29da412e"));
    request.AddText(StunAttr::Username, "マトリックス")
        .AddText(StunAttr::Nonce, "f//499k954d6OL34oL9FSTvy64sA")
        .AddText(StunAttr::Realm, "example.org");
    EXPECT_EQ(request.Encode({LongTermKey("マトリックス", "example.org", "TheMatrIX")}), FromHex(kSampleLongTerm));
}

TEST(StunMessage, RefusesWhatIsMalformed)
{
    const auto request = [](const std::string& attributes, const char* type = "1001") {
        const auto size = FromHex(attributes).size();
        return FromHex(Format("%s%04zx 2112a442 000000000000000000000001 %s", type, size, attributes.c_str()));
    };
    std::string seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen += "00330000";
    Bytes tampered = FromHex(kSampleRequest);
    tampered[30] ^= 1;

    const struct {
        Bytes packet;
        int status;
        int refusal;
    } cases[] = {
        {request("00330000"), 0, 0},
        {request("80990001 01000000"), 0, 0},
        {request("", "1201"), 370003, 0},
        {FromHex("10010004 2112a442 000000000000000000000001"), 370002, 0},
        {request("00340002 00070000"), 370022, 370400},
        {request("00340002 00070000", "1101"), 370022, 0},
        {request("00330009 41414141"), 370022, 370400},
        {request("003d0000"), 370420, 370420},
        {request(seventeen), 370021, 370500},
        {tampered, P2P_ESTUNFINGERPRINT, 0},
    };
    for (const auto& [packet, status, refusal] : cases) {
        const DecodedStun decoded = CStunMessage::Decode(packet);
        EXPECT_EQ(decoded.status, status);
        EXPECT_EQ(decoded.refusal ? decoded.refusal->Status() : 0, refusal) << status;
    }
    EXPECT_EQ(ToBytes(*CStunMessage::Decode(request("003d0000")).refusal->Find(StunAttr::UnknownAttributes)),
              FromHex("003d"));
    EXPECT_NE(Decoded(request("", "1111")).Status(), 0) << "an error response without a code";
}

TEST(StunMessage, IgnoresAttributesAddedAfterTheSignature)
{
    Bytes packet = CStunMessage(StunMethod::Binding).Encode({"key"});
    const Bytes useCandidate = FromHex("00250000");
    packet.insert(packet.end(), useCandidate.begin(), useCandidate.end());
    packet[3] += 4;
    EXPECT_TRUE(Decoded(packet).IsSignedWith("key"));
    EXPECT_FALSE(Decoded(packet).Has(StunAttr::UseCandidate));
}

TEST(StunClient, RepeatsOnScheduleAndTakesOnlyTheTrueAnswer)
{
    CFakeTime time;
    std::vector<int> events;
    CStunClient client(time, [&](const CAddress&, ByteView) { events.push_back(time.Milliseconds()); });
    const CAddress server = At("192.0.2.1", 3478);
    const auto note = [&](int status, const CStunMessage*) {
        events.insert(events.end(), {time.Milliseconds(), status});
    };

    const CStunMessage request(StunMethod::Binding);
    client.Request(request, server, {.seal = {"key"}, .needsSignedSuccess = true}, note);
    const CStunMessage genuine = Decoded(request.Success().Encode({"key"}));
    EXPECT_FALSE(client.OnResponse(server.WithPort(3479), genuine));
    EXPECT_FALSE(client.OnResponse(server, Decoded(request.Success().Encode())));
    EXPECT_FALSE(client.OnResponse(server, Decoded(request.Success().Encode({"guess"}))));
    time.Pass(20s);
    EXPECT_EQ(events, std::vector({0, 100, 300, 700, 1500, 3100, 6300, 12700, 370004}));

    events.clear();
    client.Request(request, server, {.seal = {"key"}, .needsSignedSuccess = true}, note);
    EXPECT_TRUE(client.OnResponse(server, genuine));
    time.Pass(20s);
    EXPECT_EQ(events, std::vector({20000, 20000, 0}));
}

enum class Filter { None, Host, HostAndPort, All };

// The verdict on a NAT or firewall, with a server at two hosts and two ports behind it.
int DetectNat(bool translates, bool mapsEachDestination, Filter filter)
{
    const CAddress own = At("10.0.0.2", 5000);
    const CAddress server = At("192.0.2.1", 3478);
    const CAddress other = At("192.0.2.2", 3479);
    CFakeTime time;
    std::optional<CNatTests> tests;
    std::set<std::string> opened;
    int verdict = -1;

    const auto send = [&](const CAddress& to, ByteView packet) {
        opened.insert({to.HostText(), to.Text()});
        const CStunMessage request = Decoded(packet);
        const uint32_t change = request.U32(StunAttr::ChangeRequest).value_or(0);
        const CAddress from = (change & 4 ? other : to).WithPort((change & 2 ? other : to).Port());
        const CAddress mapped = translates ? At("198.51.100.1", mapsEachDestination ? to.Port() : 1) : own;
        const Bytes answer = request.Success()
                                 .AddAddress(StunAttr::MappedAddress, mapped)
                                 .AddAddress(StunAttr::ChangedAddress, other)
                                 .Encode();
        if (filter == Filter::None ||
            (filter != Filter::All && opened.contains(filter == Filter::Host ? from.HostText() : from.Text())))
            time.Later(10ms, [&, from, answer] { tests->OnPacket(from, answer); });
    };
    tests.emplace(time, server, std::vector{own}, send,
                  [&](int status, int type) { verdict = status ? status : type; });
    time.Pass(60s);
    return verdict;
}

TEST(NatTests, TellTheKindsApart)
{
    EXPECT_EQ(DetectNat(false, false, Filter::None), P2P_NAT_OPEN);
    EXPECT_EQ(DetectNat(false, false, Filter::All), P2P_NAT_BLOCKED);
    EXPECT_EQ(DetectNat(false, false, Filter::HostAndPort), P2P_NAT_SYMMETRIC_FIREWALL);
    EXPECT_EQ(DetectNat(true, false, Filter::None), P2P_NAT_FULL_CONE);
    EXPECT_EQ(DetectNat(true, false, Filter::Host), P2P_NAT_RESTRICTED);
    EXPECT_EQ(DetectNat(true, false, Filter::HostAndPort), P2P_NAT_PORT_RESTRICTED);
    EXPECT_EQ(DetectNat(true, true, Filter::HostAndPort), P2P_NAT_SYMMETRIC);
}

} // namespace
} // namespace Qiv::P2p
