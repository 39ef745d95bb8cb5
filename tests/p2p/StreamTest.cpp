#include "base/CByteReader.h"
#include "base/Text.h"
#include "p2p/Fixtures.h"
#include "p2p/stream/CStreamEndpoint.h"
#include "p2p/tunnel/CTunnel.h"
#include "support/Files.h"

#include <random>

namespace Qiv::P2p {
namespace {

using Numbers = std::vector<uint32_t>;
using Qiv::Test::RandomBytes;

constexpr size_t kFull = 1344;

// One stream, whose peer is the test.
class Stream : public testing::Test {
protected:
    void Receive(unsigned type, uint32_t seq, unsigned window, uint32_t ack, ByteView payload = {})
    {
        Bytes datagram = FromHex(Format("%02x %08x %04zx %04x %08x 000000", type, seq, payload.size(), window, ack));
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        m_stream.OnDatagram(datagram);
    }

    void Data(uint32_t seq, size_t size = 1) { Receive(0xA1, seq, 64, 1, Bytes(size)); }
    void Ack(uint32_t ack, unsigned window = 64, const char* sack = "")
    {
        Receive(0xA2, 0, window, ack, FromHex(sack));
    }
    size_t Send(size_t size) { return m_stream.Send(Bytes(size)); }

    size_t Read(size_t size)
    {
        Bytes buffer(size);
        return m_stream.Read(buffer);
    }

    // The numbers of the data segments sent since the last look.
    Numbers TakeSent()
    {
        Numbers numbers;
        for (const Bytes& datagram : std::exchange(m_sent, {})) {
            if (CByteReader reader(datagram); reader.U8() == 0xA1)
                numbers.push_back(reader.U32Be());
        }
        return numbers;
    }

    // Acknowledges one segment after another until congestion avoidance has this window. Returns the last number.
    uint32_t ReachAvoidance(uint32_t window)
    {
        Send(128 * kFull);
        m_time.Pass(200ms); // a time-out brings the threshold down to 16
        uint32_t ack = 1;
        for (; m_stream.Sender().CongestionWindow() < window; Send(kFull))
            Ack(++ack);
        m_sent.clear();
        return ack;
    }

    Numbers Congestion() const
    {
        return {m_stream.Sender().CongestionWindow(), m_stream.Sender().SlowStartThreshold()};
    }

    CFakeTime m_time;
    std::vector<Bytes> m_sent;
    std::vector<int> m_silentAt;
    CReliableStream m_stream{m_time,
                             {[this](ByteView datagram) { m_sent.push_back(ToBytes(datagram)); }, [] {}, [] {},
                              [this] { m_silentAt.push_back(m_time.Milliseconds()); }}};
};

TEST_F(Stream, CutsDataIntoSegmentsAndQueues128)
{
    EXPECT_EQ(Send(10000), 10000U);
    ASSERT_EQ(m_sent.size(), 8U);
    EXPECT_EQ(ToBytes(ByteView(m_sent[0]).first(16)), FromHex("a1 00000001 0540 0040 00000001 000000"));
    EXPECT_EQ(m_sent[7].size(), 16U + 592U);

    EXPECT_EQ(Send(117 * kFull), 117 * kFull);
    EXPECT_EQ(TakeSent().back(), 12U) << "twice the free window of 10 - 8";
    EXPECT_EQ(Send(10000), 4032U);
    EXPECT_EQ(Send(1), 0U);
}

TEST_F(Stream, AcknowledgesLateAloneButAtOnceWithGapsAndDuplicates)
{
    Data(1);
    m_time.Pass(39ms);
    EXPECT_TRUE(m_sent.empty());
    m_time.Pass(1ms);
    EXPECT_EQ(m_sent, std::vector(1, FromHex("a2 00000000 0000 003f 00000002 000000")));

    for (const uint32_t seq : {2, 4, 5, 7})
        Data(seq);
    const Bytes expected = FromHex("a2 00000000 0010 003e 00000003 000000 00000004 00000005 00000007 00000007");
    EXPECT_EQ(m_sent.back(), expected);
    m_sent.clear();
    Data(1);
    Data(5);
    EXPECT_EQ(m_sent, std::vector(2, expected));
}

TEST_F(Stream, AcknowledgesEverySecondSegmentOfABurstThatIsReadAtOnce)
{
    for (uint32_t seq = 1; seq <= 20; ++seq) {
        Data(seq);
        Read(1);
    }
    EXPECT_EQ(m_sent.size(), 10U);
}

TEST_F(Stream, RetransmitsAfterATimeOutWhatWasNotSacked)
{
    Send(5 * kFull);
    Ack(0, 64, "00000002 00000003");
    m_sent.clear();
    m_time.Pass(199ms);
    EXPECT_EQ(TakeSent(), Numbers());
    m_time.Pass(1ms);
    EXPECT_EQ(TakeSent(), Numbers({1, 4, 5}));
    EXPECT_EQ(Congestion(), Numbers({10, 16}));
    m_time.Pass(200ms);
    EXPECT_EQ(TakeSent(), Numbers({1, 4, 5})) << "there is no back-off";
}

TEST_F(Stream, RetransmitsAtTheThirdDuplicateAcknowledgement)
{
    const uint32_t ack = ReachAvoidance(40);
    Ack(ack);
    Ack(ack);
    EXPECT_EQ(std::ranges::count(TakeSent(), ack), 0);
    Ack(ack);
    EXPECT_EQ(TakeSent(), Numbers({ack, ack + 1}));
    EXPECT_EQ(Congestion(), Numbers({23, 20}));

    Ack(ack + 1);
    EXPECT_EQ(Congestion(), Numbers({20, 20}));
    for (int i = 0; i < 3; ++i)
        Ack(ack + 1);
    EXPECT_EQ(Congestion(), Numbers({19, 16}));
}

TEST(RoundTrip, GivesTheTimeOut)
{
    const auto after = [](std::initializer_list<int> samples) {
        CRoundTrip roundTrip;
        for (const int sample : samples)
            roundTrip.AddSample(std::chrono::milliseconds(sample), 1, 10);
        return roundTrip.Timeout().count();
    };
    EXPECT_EQ(after({}), 200);
    EXPECT_EQ(after({0}), 201);
    EXPECT_EQ(after({30}), 230);
    EXPECT_EQ(after({150}), 450);
    EXPECT_EQ(after({150, 310}), 170 + 385);
    EXPECT_EQ(after({150, 30}), 135 + 305);
}

TEST_F(Stream, MeasuresOnlySegmentsSentOnce)
{
    Send(1);
    m_time.Pass(230ms);
    Ack(2);
    EXPECT_EQ(m_stream.Sender().Timeout(), 200ms);
    Send(1);
    m_time.Pass(30ms);
    Ack(3);
    EXPECT_EQ(m_stream.Sender().Timeout(), 230ms);
}

// Small messages answered one by one, as a control connection sends them, leave the next burst with the first window,
// not with one that would fill a slow link's queue in front of everything sent after it.
TEST_F(Stream, GrowsItsWindowOnlyWhileItHoldsTheSenderBack)
{
    for (uint32_t next = 2; next <= 60; ++next) {
        Send(100);
        m_time.Pass(1ms);
        Ack(next);
    }
    EXPECT_EQ(m_stream.Sender().CongestionWindow(), 10U);
    Send(40 * kFull);
    for (uint32_t next = 61; next <= 65; ++next)
        Ack(next);
    EXPECT_EQ(m_stream.Sender().CongestionWindow(), 15U) << "a window that is used grows";
}

TEST_F(Stream, ClosesItsWindowAndReopensItOnARead)
{
    for (uint32_t seq = 1; seq <= 64; ++seq)
        Data(seq, kFull);
    EXPECT_EQ(m_sent.back(), FromHex("a2 00000000 0000 0000 00000041 000000"));
    m_sent.clear();
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(Read(100), 100U);
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ(Read(44), 44U);
    Receive(0xA3, 0, 64, 1);
    EXPECT_EQ(m_sent, std::vector(2, FromHex("a2 00000000 0000 0001 00000041 000000")));
}

TEST_F(Stream, ProbesAClosedWindowUntilAnySegmentOpensIt)
{
    Ack(1, 0);
    Send(1);
    m_time.Pass(600ms);
    EXPECT_EQ(std::exchange(m_sent, {}), std::vector(3, FromHex("a3 00000000 0000 0040 00000001 000000")));
    Receive(0xA4, 0, 1, 1);
    EXPECT_EQ(TakeSent(), Numbers({1}));
    Ack(2);
    m_time.Pass(1s);
    EXPECT_TRUE(m_sent.empty());
}

TEST_F(Stream, BeatsEveryFourSecondsAndReportsASilentPeerOnce)
{
    m_time.Pass(3500ms);
    Receive(0xA4, 0, 64, 1);
    EXPECT_TRUE(m_sent.empty());
    m_time.Pass(60s);
    EXPECT_EQ(m_sent, std::vector(2, FromHex("a4 00000000 0000 0040 00000001 000000")));
    EXPECT_EQ(m_silentAt, std::vector({10000}));
}

TEST(LongStream, EndsOnBothSidesBeforeItsNumbersRunOut)
{
    constexpr uint32_t kLast = 5;
    CFakeTime time;
    std::optional<CReliableStream> sides[2];
    std::vector<int> ended;
    for (const int side : {0, 1}) {
        const auto carry = [&, side](ByteView datagram) {
            time.Later(1ms, [&, side, copy = ToBytes(datagram)] { sides[1 - side]->OnDatagram(copy); });
        };
        sides[side].emplace(time, CReliableStream::Events{carry, [] {}, [] {}, [&, side] { ended.push_back(side); }},
                            kLast);
    }

    sides[0]->Send(Bytes(kLast * kFull));
    time.Pass(20s);
    EXPECT_TRUE(ended.empty());
    sides[0]->Send(Bytes(1));
    time.Pass(2s);
    EXPECT_EQ(ended, std::vector({0, 1}));
}

TEST_F(Stream, IgnoresWhatNoHonestPeerSends)
{
    Send(30 * kFull);
    ASSERT_EQ(TakeSent().back(), 20U);
    Ack(22);

    // Each would close the window if it counted.
    m_stream.OnDatagram(FromHex("a1 00000001 0002 0000 00000001 000000 00"));
    Receive(0xA1, 1, 0, 1);
    Receive(0xA1, 1, 0, 1, Bytes(kFull + 1));
    Receive(0xA1, 129, 0, 1, Bytes(1));
    Receive(0xA2, 0, 0, 1, Bytes(257 * 4));
    EXPECT_TRUE(m_sent.empty());
    m_time.Pass(200ms);
    EXPECT_EQ(TakeSent().at(0), 1U);

    for (uint32_t seq = 1; seq <= 1000; ++seq)
        Data(seq);
    EXPECT_LT(Read(1000), 400U) << "a peer that ignores the window fills the memory";
}

// A pause ends only when the stream has taken what waited, and the paused senders hear of it: a small send of another
// sender in between, which the stream could take, does not end it unheard.
TEST(StreamEndpoint, EndsAPauseOnlyByTellingTheSenders)
{
    CFakeTime time;
    int resumes = 0;
    CStreamEndpoint endpoint(time, {[](ByteView) {}, [] {}, [&] { ++resumes; }, [] {}});
    const auto ack = [&](uint32_t next) {
        endpoint.OnDatagram(FromHex(Format("a2 00000000 0000 0040 %08x 000000", next)));
    };

    // Twenty segments leave at once, and the rest wait in the stream.
    EXPECT_EQ(endpoint.Send(Bytes(45 * kFull)), CStreamEndpoint::kPause);
    ack(11);
    EXPECT_TRUE(endpoint.IsPaused()) << "five segments still wait to be sent";
    EXPECT_EQ(endpoint.Send(Bytes(1)), CStreamEndpoint::kPause);
    EXPECT_EQ(resumes, 0);
    ack(41);
    ack(47);
    EXPECT_FALSE(endpoint.IsPaused());
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(endpoint.Send(Bytes(1)), P2P_SUCCESS);
}

struct Weather {
    double loss;
    int jitterMs;
    bool readerStalls;
};

// Two endpoints that send each other a megabyte over a bad network.
class CLossyLink {
public:
    CLossyLink(const Weather& weather, uint32_t seed) : m_weather(weather), m_random(seed)
    {
        for (const int side : {0, 1}) {
            m_sides[side].data = RandomBytes(1'000'000, seed + side);
            m_sides[side].endpoint.emplace(
                m_time,
                CReliableStream::Events{std::bind_front(&CLossyLink::Carry, this, 1 - side), [=, this] { Read(side); },
                                        [=, this] { Write(side); }, [] { ADD_FAILURE() << "silence"; }});
        }
    }

    bool Transfer()
    {
        Write(0);
        Write(1);
        const auto isDone = [this] {
            return m_sides[0].received == m_sides[1].data && m_sides[1].received == m_sides[0].data;
        };
        for (int round = 0; round < 600 && !isDone(); ++round) {
            m_bStalled = m_weather.readerStalls && round % 20 < 19 && round < 60;
            Read(0);
            Read(1);
            m_time.Pass(500ms);
        }
        return isDone();
    }

private:
    void Carry(int to, ByteView datagram)
    {
        if (std::bernoulli_distribution(m_weather.loss)(m_random))
            return;
        const auto delay = std::chrono::milliseconds(10 + m_random() % (m_weather.jitterMs + 1));
        m_time.Later(delay, [=, this, copy = ToBytes(datagram)] { m_sides[to].endpoint->OnDatagram(copy); });
    }

    void Write(int index)
    {
        Side& side = m_sides[index];
        for (int result = 0; result == 0 && side.written < side.data.size();) {
            const size_t size = std::min<size_t>(1 + m_random() % 20000, side.data.size() - side.written);
            result = side.endpoint->Send(ByteView(side.data).subspan(side.written, size));
            side.written += size;
        }
    }

    void Read(int index)
    {
        std::array<uint8_t, 5000> buffer;
        Side& side = m_sides[index];
        while (const size_t count = m_bStalled ? 0 : side.endpoint->Read(buffer))
            side.received.insert(side.received.end(), buffer.begin(), buffer.begin() + count);
    }

    struct Side {
        Bytes data;
        size_t written = 0;
        Bytes received;
        std::optional<CStreamEndpoint> endpoint;
    };

    const Weather m_weather;
    std::mt19937 m_random;
    CFakeTime m_time;
    Side m_sides[2];
    bool m_bStalled = false;
};

TEST(StreamEndpoint, DeliversEveryByteThroughLossReorderingAndClosedWindows)
{
    for (const Weather weather :
         {Weather{0, 0, true}, {0.02, 0, false}, {0, 80, false}, {0.2, 30, false}, {0.05, 30, true}}) {
        for (uint32_t seed = 1; seed <= 3; ++seed)
            EXPECT_TRUE(CLossyLink(weather, seed).Transfer()) << weather.loss << " " << weather.jitterMs << " " << seed;
    }
}

// One direction of a path: a link of some rate with a queue of some bytes in front of it, then a delay that may jitter.
// Packets keep their order, as on one route.
class CShapedLink {
public:
    struct Shape {
        int kilobits; // a second
        int delayMs;
        int jitterMs = 0; // each packet waits up to this much more
    };

    CShapedLink(CTimerQueue& time, std::mt19937& random, std::function<void(ByteView)> deliver)
        : m_time(time), m_random(random), m_deliver(std::move(deliver)), m_timer(time, [this] { Deliver(); })
    {}

    void Reshape(const Shape& shape) { m_shape = shape; }

    void Carry(ByteView datagram)
    {
        const Deadline now = m_time.Now();
        const Clock::duration waiting = std::max(m_freeAt, now) - now;
        const size_t size = datagram.size() + kUdpOverIp;
        if (BytesIn(waiting) + size > kQueue)
            return;
        m_freeAt = now + waiting + TimeToSend(size);
        const auto delay = std::chrono::milliseconds(m_shape.delayMs + m_random() % (m_shape.jitterMs + 1));
        m_lastArrival = std::max(m_freeAt + delay, m_lastArrival);
        m_inFlight.emplace_back(m_lastArrival, ToBytes(datagram));
        m_timer.Arm(m_lastArrival - now);
        m_longestWait = std::max(m_longestWait, waiting);
    }

    // The longest that a packet has waited in the queue since the last look.
    Clock::duration TakeLongestWait() { return std::exchange(m_longestWait, {}); }

private:
    static constexpr size_t kQueue = 64 * 1024;
    static constexpr size_t kUdpOverIp = 28;

    Clock::duration TimeToSend(size_t bytes) const
    {
        return std::chrono::nanoseconds(static_cast<int64_t>(bytes) * 8'000'000 / m_shape.kilobits);
    }
    size_t BytesIn(Clock::duration span) const
    {
        return static_cast<size_t>(std::chrono::nanoseconds(span).count() * m_shape.kilobits / 8'000'000);
    }

    void Deliver()
    {
        while (!m_inFlight.empty() && m_inFlight.front().first <= m_time.Now()) {
            const Bytes datagram = std::move(m_inFlight.front().second);
            m_inFlight.pop_front();
            m_deliver(datagram);
        }
        if (!m_inFlight.empty())
            m_timer.Arm(m_inFlight.front().first - m_time.Now());
    }

    CTimerQueue& m_time;
    std::mt19937& m_random;
    std::function<void(ByteView)> m_deliver;
    CTimer m_timer;
    Shape m_shape{1000, 0};
    Deadline m_freeAt;
    Deadline m_lastArrival;
    std::deque<std::pair<Deadline, Bytes>> m_inFlight;
    Clock::duration m_longestWait{};
};

// A bulk upload through the tunnel, whose caller reads its local end as the tunnel does, over a path of two shaped
// links. The device takes all that comes.
class CShapedUpload {
public:
    explicit CShapedUpload(uint32_t seed) : m_random(seed)
    {
        m_caller.emplace(m_time, CReliableStream::Events{.send = [this](ByteView datagram) { m_up.Carry(datagram); },
                                                         .onReadable = [this] { Drain(*m_caller); },
                                                         .onWritable = [this] { Upload(); },
                                                         .onEnd = [] { ADD_FAILURE() << "silence"; }});
        m_device.emplace(m_time, CReliableStream::Events{.send = [this](ByteView datagram) { m_down.Carry(datagram); },
                                                         .onReadable = [this] { Receive(); },
                                                         .onWritable = [] {},
                                                         .onEnd = [] { ADD_FAILURE() << "silence"; }});
    }

    void Reshape(const CShapedLink::Shape& shape)
    {
        m_up.Reshape(shape);
        m_down.Reshape(shape);
    }

    // Bytes a second that arrived at the device's service.
    double RateOver(Clock::duration span)
    {
        if (!std::exchange(m_bStarted, true))
            Upload();
        const uint64_t before = m_received;
        m_time.Pass(span);
        return static_cast<double>(m_received - before) / std::chrono::duration<double>(span).count();
    }

    Clock::duration TakeLongestWait() { return m_up.TakeLongestWait(); }

private:
    // A local end that always has more to send.
    void Upload()
    {
        for (int result = P2P_SUCCESS; result == P2P_SUCCESS;) {
            const ByteView piece = ByteView(m_block).first(CTunnel::PieceSize(m_caller->Room()));
            m_message.Clear();
            WriteTunnelMessage(m_message, {{20000, 1}, TunnelCommand::Data, piece});
            result = m_caller->Send(m_message.View());
        }
    }

    void Receive()
    {
        std::array<uint8_t, 32768> buffer;
        while (const size_t count = m_device->Read(buffer))
            EXPECT_TRUE(m_parser.Feed(ByteView(buffer).first(count)));
    }

    static void Drain(CStreamEndpoint& endpoint)
    {
        std::array<uint8_t, 4096> buffer;
        while (endpoint.Read(buffer) > 0) {
        }
    }

    CFakeTime m_time;
    std::mt19937 m_random;
    std::optional<CStreamEndpoint> m_caller;
    std::optional<CStreamEndpoint> m_device;
    CShapedLink m_up{m_time, m_random, [this](ByteView datagram) { m_device->OnDatagram(datagram); }};
    CShapedLink m_down{m_time, m_random, [this](ByteView datagram) { m_caller->OnDatagram(datagram); }};
    const Bytes m_block = RandomBytes(kMaxTunnelPayload);
    CByteWriter m_message;
    uint64_t m_received = 0;
    CTunnelParser m_parser{[this](const TunnelMessage& message) { m_received += message.payload.size(); }};
    bool m_bStarted = false;
};

// A run is made again with QIV_TEST_SEED.
uint32_t TestSeed()
{
    const char* given = std::getenv("QIV_TEST_SEED");
    const uint32_t seed = given ? ParseNumber<uint32_t>(given).value_or(0) : std::random_device()();
    std::cerr << "seed " << seed << "\n";
    return seed;
}

// The path's round trip grows for good, or starts to vary, while a bulk upload goes on. Once the stream has had two
// seconds, it carries at least half of what the link carries, or of what a full window carries in the longest round
// trip, whichever is less.
TEST(StreamEndpoint, KeepsItsRateWhenThePathsRoundTripGrowsOrVaries)
{
    struct Step {
        int delayMs; // each way, before
        CShapedLink::Shape after;
    };
    const uint32_t seed = TestSeed();
    for (const Step& step : {Step{5, {8000, 50}}, Step{5, {8000, 35}}, Step{5, {8000, 10, 60}}, Step{5, {30000, 100}},
                             Step{50, {8000, 5}}, Step{5, {100000, 50}}, Step{5, {4000, 50}}}) {
        CShapedUpload upload(seed);
        upload.Reshape({step.after.kilobits, step.delayMs});
        const double before = upload.RateOver(4s);
        upload.Reshape(step.after);
        upload.RateOver(2s);
        const double after = upload.RateOver(6s);

        const double link = step.after.kilobits * 1000.0 / 8;
        const double window = kReceiveWindow * kFull / (2 * (step.after.delayMs + step.after.jitterMs) / 1000.0);
        const std::string trace =
            Format("%d kbit/s, %d ms each way, then %d ms and up to %d more, seed %u: %.0f, then %.0f bytes a second",
                   step.after.kilobits, step.delayMs, step.after.delayMs, step.after.jitterMs, seed, before, after);
        EXPECT_GE(after, std::min(link, window) / 2) << trace;
        std::cerr << trace << "\n";
    }
}

// What one connection has in flight waits in a slow link's queue, in front of whatever another sends next: the stream
// keeps that queue short, and the link busy, on a steady path and on one that jitters. Without the bound, the queue
// would be the link's 64 KiB, half a second at 1 Mbit/s.
TEST(StreamEndpoint, KeepsASlowLinksQueueShortAndTheLinkBusy)
{
    struct Row {
        CShapedLink::Shape shape;
        std::chrono::milliseconds longestWait;
    };
    const uint32_t seed = TestSeed();
    for (const auto& [shape, longestWait] :
         {Row{{1000, 5}, 100ms}, Row{{1000, 5, 20}, 250ms}, Row{{2000, 20}, 100ms}, Row{{8000, 5}, 100ms}}) {
        CShapedUpload upload(seed);
        upload.Reshape(shape);
        upload.RateOver(2s);
        upload.TakeLongestWait();
        const double rate = upload.RateOver(6s);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(upload.TakeLongestWait());
        const std::string trace =
            Format("%d kbit/s, %d ms each way and up to %d more, seed %u: %.0f bytes a second, %d ms in the queue",
                   shape.kilobits, shape.delayMs, shape.jitterMs, seed, rate, static_cast<int>(wait.count()));
        EXPECT_LE(wait, longestWait) << trace;
        EXPECT_GE(rate, 0.85 * shape.kilobits * 1000 / 8) << trace;
        std::cerr << trace << "\n";
    }
}

} // namespace
} // namespace Qiv::P2p
