// RDT without sockets or a clock.
#include "idlink/rdt/CRdtChannel.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <random>

namespace Qiv::Test {
namespace {

using namespace IdLink;

using Packets = std::vector<Bytes>;

constexpr size_t kChannelCount = 1;

// A packet as the protocol draws it.
Bytes Raw(uint8_t kind, uint32_t sequence, uint8_t id, ByteView data = {}, uint8_t version = 5)
{
    CByteWriter writer;
    writer.Append("\x5A\x97\xC2\xF1").U8(kind).U8(version).U16Le(static_cast<uint16_t>(data.size()));
    return writer.U32Le(sequence).Zeros(5).U8(id).Zeros(2).Append(data).Take();
}

Bytes Block(uint32_t first, uint32_t last)
{
    return CByteWriter().U32Le(0).U32Le(1).U64Le(first).U64Le(last).Zeros(48).Take();
}

// A channel with id 7, connected to a scripted peer with id 9.
class RdtChannel : public testing::Test {
protected:
    RdtChannel()
    {
        channel.Tick(now);
        Hear(Raw(1, 0, 9));
        EXPECT_FALSE(channel.HasConnected());
        Hear(Raw(65, 0, 7));
        EXPECT_EQ(Sent(), (Packets{Raw(1, 0, 7), Raw(65, 0, 9)}));
        Pass(20ms);
        Sent();
    }

    void Hear(const Bytes& datagram) { channel.OnDatagram(datagram, now); }
    void HearData(uint32_t sequence, std::string_view text = "x") { Hear(Raw(2, sequence, 7, AsBytes(text))); }
    Packets Sent() { return std::exchange(sent, {}); }

    void Pass(Millis time)
    {
        const Time end = now + time;
        while (channel.NextTick() <= end)
            channel.Tick(now = std::max(now, channel.NextTick()));
        now = end;
    }

    std::string Read()
    {
        Bytes buffer(4000);
        const int result = channel.Read(buffer);
        return result < 0 ? std::to_string(result) : std::string(AsText(buffer).substr(0, static_cast<size_t>(result)));
    }

    Time now{1h};
    Packets sent;
    CRdtChannel channel{{7}, [this](ByteView datagram) { return sent.push_back(ToBytes(datagram)), 1; }, kChannelCount};
};

TEST_F(RdtChannel, AcknowledgesOnlyWhatHasArrived)
{
    HearData(1, "b");
    HearData(2, "c");
    HearData(2, "c");
    EXPECT_EQ(Sent(), Packets{Raw(69, 0, 9, Block(1, 2))});
    EXPECT_EQ(Read(), "");
    HearData(0, "a");
    channel.OnIdle();
    EXPECT_EQ(Sent(), Packets{Raw(70, 2, 9)});

    Hear(Raw(16, 3, 7, AsBytes("d")));
    Hear(Raw(2, 4, 7, AsBytes("e"), 4));
    Hear(Raw(2, 5, 8, AsBytes("for another channel")));
    Hear(Raw(2, 5, 7, Bytes(1281)));
    EXPECT_EQ(Sent(), (Packets{Raw(80, 3, 9), Raw(66, 4, 9)}));
    EXPECT_EQ(Read(), "abcde");

    for (uint32_t sequence = 5; sequence < 5 + 81; ++sequence)
        HearData(sequence);
    HearData(6);
    EXPECT_EQ(Sent(), (Packets{Raw(70, 85, 9), Raw(70, 85, 9)}));
}

TEST_F(RdtChannel, SendsAtOnceWhenIdleAndRepeatsWhatIsLost)
{
    const Bytes data = RandomBytes(3000);
    const auto piece = [&](uint32_t i) { return Raw(2, i, 9, ByteView(data).subspan(i * 1280, i < 2 ? 1280 : 440)); };
    EXPECT_EQ(channel.Write(data, now), 3000);
    EXPECT_EQ(Sent(), (Packets{piece(0), piece(1), piece(2)}));
    channel.Write(AsBytes("a"), now);
    channel.Write(AsBytes("b"), now);
    EXPECT_TRUE(Sent().empty());
    Pass(20ms);
    EXPECT_EQ(Sent(), Packets{Raw(2, 3, 9, AsBytes("ab"))});

    // Once at the first sign of a gap, and from then on by the time-out: 20 ms of round trip and 100 of margin.
    Hear(Raw(69, 0, 7, Block(1, 2)));
    EXPECT_EQ(Sent(), Packets{piece(0)});
    Hear(Raw(69, 0, 7, Block(1, 2)));
    Hear(Raw(66, 3, 7));
    Pass(110ms);
    EXPECT_TRUE(Sent().empty());
    Pass(10ms);
    EXPECT_EQ(Sent(), Packets{piece(0)});
    Hear(Raw(70, 3, 7));
    EXPECT_EQ(channel.QueuedBytes(), 0u);
}

TEST_F(RdtChannel, SingleAcknowledgementImpliesLossOnlyFromANewPeer)
{
    channel.Write(Bytes(3 * 1280), now);
    Sent();
    Hear(Raw(1, 0, 9, {}, 4));
    Hear(Raw(66, 1, 7));
    EXPECT_EQ(Sent(), Packets{Raw(65, 0, 9)});
    Hear(Raw(1, 0, 9));
    Hear(Raw(66, 2, 7));
    EXPECT_EQ(Sent(), (Packets{Raw(65, 0, 9), Raw(2, 0, 9, Bytes(1280))}));
}

TEST_F(RdtChannel, PeersEndComesAfterItsBytes)
{
    HearData(0, "last");
    Hear(Raw(3, 0xFFFFFFFF, 7));
    EXPECT_TRUE(channel.IsClosed() && channel.CanRead());
    EXPECT_EQ(Read(), "last");
    EXPECT_EQ(Read(), "-10009");
}

TEST_F(RdtChannel, PeersAbortIsAnsweredAndReported)
{
    Hear(Raw(32, 0, 7));
    EXPECT_EQ(Sent(), (Packets{Raw(96, 0, 9), Raw(4, 0, 9)}));
    EXPECT_EQ(Read(), "-10010");
    EXPECT_EQ(channel.Write(AsBytes("x"), now), -10010);
    EXPECT_EQ(channel.Abort(), -10010);
}

TEST_F(RdtChannel, SilenceClosesItAndUndeliveredBytesAreReported)
{
    HearData(0, "kept");
    channel.Write(AsBytes("lost"), now);
    Pass(118s);
    EXPECT_EQ(channel.Status(now).status.silentSeconds, 118);
    Pass(2s);
    EXPECT_EQ(channel.Write(AsBytes("x"), now), -10006);
    EXPECT_EQ(Read(), "kept");
    EXPECT_EQ(Read(), "-10006");
    EXPECT_EQ(channel.ConcludeFinish(), -10007);
}

TEST(RdtNumbers, SequenceWrapsEarlyAndTheWindowIsCubic)
{
    EXPECT_EQ((Sequence{4, 0xF0000000}.Next()), (Sequence{5, 0}));
    CCubicWindow window;
    window.Restart(1000, {});
    for (const auto& [time, size] :
         {std::pair{0ms, 827u}, {7900ms, 1000u}, {17900ms, 1400u}, {100s, 65000u}, {999h, 65000u}})
        EXPECT_EQ(window.Size(Time{time}, 1), size);
    window.Restart(3, {});
    EXPECT_EQ(window.Size({}, 2), 40u);
}

// Two channels on a link that loses, delays, reorders and repeats. It loses each end's packet 0 twice.
class CBadLink {
public:
    CBadLink(uint32_t seed, double loss) : m_random(seed), m_loss(loss) {}

    // Runs until `done`, or for ten simulated minutes.
    bool Run(const std::function<bool()>& done)
    {
        for (const Time end = now + 10min; now < end && !done(); now += 1ms) {
            while (!m_flying.empty() && m_flying.begin()->first <= now) {
                const auto [to, datagram] = m_flying.extract(m_flying.begin()).mapped();
                ends[to].OnDatagram(datagram, now);
            }
            for (CRdtChannel& channel : ends) {
                channel.OnIdle();
                if (channel.NextTick() <= now)
                    channel.Tick(now);
            }
        }
        return done();
    }

    Time now{1h};
    CRdtChannel ends[2] = {{{3}, [this](ByteView datagram) { return Carry(1, datagram); }, kChannelCount},
                           {{200}, [this](ByteView datagram) { return Carry(0, datagram); }, kChannelCount}};

private:
    bool Chance(double odds) { return std::bernoulli_distribution(odds)(m_random); }

    int Carry(int to, ByteView datagram)
    {
        const RdtPacket packet = ParseRdtPacket(datagram).value();
        if (packet.kind == RdtKind::Data && packet.sequence == Sequence{} && m_firstCopies[to]++ < 2)
            return 1;
        if (Chance(m_loss / 10))
            return 0; // The socket is full.
        for (int copies = Chance(m_loss) ? 0 : Chance(0.05) ? 2 : 1; copies > 0; --copies)
            m_flying.emplace(now + 15ms + Millis(Chance(0.1) ? m_random() % 60 : 0), std::pair{to, ToBytes(datagram)});
        return 1;
    }

    std::mt19937 m_random;
    double m_loss;
    int m_firstCopies[2] = {};
    std::multimap<Time, std::pair<int, Bytes>> m_flying;
};

void ExpectEveryByte(uint32_t seed, double loss)
{
    constexpr size_t kSize = 400'000;
    CBadLink link(seed, loss);
    ASSERT_TRUE(link.Run([&] { return link.ends[0].HasConnected() && link.ends[1].HasConnected(); }));

    const Bytes sent[2] = {RandomBytes(kSize, seed), RandomBytes(kSize, seed + 100)};
    Bytes received[2] = {Bytes(kSize), Bytes(kSize)};
    size_t written[2] = {};
    size_t read[2] = {};
    std::mt19937 random(seed);
    const auto work = [&] {
        for (const int i : {0, 1}) {
            const ByteView piece =
                ByteView(sent[i]).subspan(written[i], std::min<size_t>(random() % 4000, kSize - written[i]));
            if (piece.size() < 100)
                link.ends[i].WriteUrgent(piece, link.now);
            else
                link.ends[i].Write(piece, link.now);
            written[i] += piece.size();
            read[i] += static_cast<size_t>(std::max(0, link.ends[1 - i].Read(std::span(received[i]).subspan(read[i]))));
        }
        return read[0] + read[1] == 2 * kSize;
    };
    ASSERT_TRUE(link.Run(work));
    EXPECT_TRUE(received[0] == sent[0] && received[1] == sent[1]);

    link.ends[0].Finish(link.now);
    ASSERT_TRUE(link.Run([&] { return link.ends[0].IsClosed(); }));
    EXPECT_EQ(link.ends[0].ConcludeFinish(), 0);
    EXPECT_EQ(link.ends[1].Read(received[0]), -10009);
}

TEST(RdtLink, DeliversEveryByteThroughLossReorderingAndRepeats)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        ExpectEveryByte(seed, std::array{0.0, 0.02, 0.1, 0.3}[seed % 4]);
    }
}

} // namespace
} // namespace Qiv::Test
