// Packets on the wire, judged by the Python stand-in's own scrambler and by openssl.
#include "base/Settings.h"
#include "base/Text.h"
#include "idlink/Service.h"

namespace Qiv::Test {
namespace {

const KeyFinder kNoKeys = [] { return std::vector<const CAesKey*>{}; };

class Wire : public testing::Test {
protected:
    Bytes Scrambled(Bytes packet) const
    {
        Scramble(packet, scrambler);
        return packet;
    }

    const CScrambler scrambler = Config::FromSettings()->scrambler;
};

TEST_F(Wire, EveryTailAndBothSpansMatchThePeer)
{
    CStandInIdLinkService peer;
    for (const size_t size : {0, 1, 2, 3, 4, 8, 15, 16, 47, 48, 50, 184, 1400}) {
        for (const uint8_t flags : {0, 1}) {
            const Bytes body = RandomBytes(size);
            Bytes wire = Scrambled(MakePacket({Msg::DataToClient, 0x12, 0x0102, 0x0304, 5, 6, flags}, body));
            EXPECT_EQ(
                wire,
                peer.RunForBytes(Format(
                    "wire.packet(0x0408, 0x12, %s, sequence=0x0102, short_id=0x0304, channel=5, kind=6, flags=%d)",
                    PyBytes(body).c_str(), flags | 2)));
            EXPECT_EQ(ToBytes(DecodeDatagram(wire, scrambler, kNoKeys).value().payload), body) << size;
        }
    }
}

TEST_F(Wire, SettingsThatCannotBeInvertedAreRefused)
{
    const std::string good = Settings::Get().idLinkScrambler;
    const auto with = [&](std::string_view from, std::string_view to) {
        return std::string(good).replace(good.find(from), from.size(), to);
    };
    for (const std::string& bad :
         {with("7,14", "7,7"), with("7,14", "16,14"), with("3,2,1,0", "1,2,3,0"), with(",94", ""), good + ",1"})
        EXPECT_FALSE(CScrambler::Create(Settings::Get().idLinkKeyPhrase, bad)) << bad;
    EXPECT_FALSE(CScrambler::Create("too short", good));
}

TEST_F(Wire, ProtectedHeaderIsAesOfThePlainOneWithItsFlagSet)
{
    const CAesKey key(SecretFromText("00000000000000000000000000000000"));
    const Bytes packet = MakeProtectedPacket({Msg::DataToDevice, 0x21, 3}, Bytes{0x0F, 0xF0}, 0x55, key);
    const Bytes plain{0x04, 0x02, 16, 2, 2, 0, 3, 0, 0x07, 0x04, 0x21, 0, 0, 0, 0, 0x55};
    std::string hexKey;
    for (int i = 0; i < 32; ++i)
        hexKey += "30";
    EXPECT_EQ(AsText(packet),
              RunCommand({"openssl", "enc", "-aes-256-ecb", "-nopad", "-K", hexKey}, AsText(plain)) + "\x5A\xA5");
}

TEST_F(Wire, StreamYieldsEveryPacketWhereverItIsCut)
{
    const CAesKey key(SecretFromText("key"));
    const CAesKey otherKey(SecretFromText("another"));
    std::vector<Bytes> sent;
    Bytes stream{1, 2, 3};
    const auto append = [&](const Bytes& packet) { std::ranges::copy(Scrambled(packet), std::back_inserter(stream)); };
    // Among these, the ciphertext has the bit for partial scrambling both set and clear.
    for (uint16_t i = 0; i < 40; ++i) {
        const Header header{
            .type = Msg::RelayedClientData, .route = 0x41, .sequence = i, .flags = static_cast<uint8_t>(i & 1)};
        sent.push_back(RandomBytes(i == 7 ? 1400 : i * 5, i));
        append(i % 4 == 0 ? MakePacket(header, sent.back())
                          : MakeProtectedPacket(header, sent.back(), scrambler.Mask(i), key));
        if (i % 10 == 0) {
            append(MakePacket(header, RandomBytes(1401)));
            append(MakePacket({Msg::ClientDataToRelay, 0x24}, sent.back()));
        }
    }

    for (const size_t step : {1, 17, 100000}) {
        CPacketStream framer;
        std::vector<Bytes> received;
        for (size_t at = 0; at < stream.size(); at += step) {
            framer.Append(ByteView(stream).subspan(at, std::min(step, stream.size() - at)));
            while (const auto packet = framer.Next(scrambler, [&] { return std::vector{&otherKey, &key}; }))
                received.push_back(ToBytes(packet->payload));
        }
        EXPECT_EQ(received, sent) << step;
    }
}

TEST(LocalHost, LearnsItsNatAndKeepsEachFlagWithItsAddress)
{
    CLocalHost host;
    host.UpdateLocalNetworkInfo({.addresses = {{1, 2}}}, "0a:0b:0c:0d:0e:0f");
    const RandomId id = host.NextRandomId();
    EXPECT_EQ(std::pair(id.first >> 16, id.second), std::pair(0x0A0Bu, 0x0C0D0E0Fu));
    EXPECT_NE(host.NextRandomId(), id);

    for (const auto& [port, natType] : {std::pair{100, 0}, {100, 2}, {101, 3}, {101, 3}}) {
        host.OnSeenAs({7, static_cast<uint16_t>(port)});
        EXPECT_EQ(host.NatType(), natType);
    }
    host.OnSeenAs({8, 5});
    EXPECT_EQ(host.Wan(), (WanAddresses{{{8, 5}, {7, 101}}}));
    EXPECT_EQ(host.WanPortFlags(), (WanFlags{0, 1}));
}

TEST(ServerDirectory, FillsGapsMergesListsAndCountsPortChanges)
{
    CServerDirectory directory;
    directory.SetMasters(std::vector<uint32_t>{0, 3}, std::vector<uint32_t>{1, 2, 3, 4});
    EXPECT_EQ(directory.TcpMasters(), (std::vector<Address>{{4, 21047}, {3, 8080}, {2, 80}, {1, 443}}));
    EXPECT_EQ(directory.UdpMasters().front(), (Address{4, 10240}));

    directory.Learn("A", {1, 2, 3}, std::vector<Address>{{10, 1}, {11, 1}});
    directory.Learn("B", {1, 2, 3}, std::vector<Address>{{11, 1}, {12, 1}});
    directory.Learn("C", {1, 2, 4}, std::vector<Address>{{13, 1}});
    EXPECT_EQ(directory.ServersOf("A"), (std::vector<Address>{{10, 1}, {11, 1}, {12, 1}}));
    for (const auto& [port, changes] : {std::pair{50, 0u}, {51, 1u}, {50, 0u}, {52, 2u}})
        EXPECT_EQ(directory.CountPortChange({10, 1}, {99, static_cast<uint16_t>(port)}), changes);
}

} // namespace
} // namespace Qiv::Test
