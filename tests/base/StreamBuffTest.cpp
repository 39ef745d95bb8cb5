/*
 * Exercises the named ring that one writer and several readers share, each through its own
 * CStreamBuff on the name "ring". Frames carry their number and length and a body derived from
 * both, so a reader can tell a lost, damaged or misplaced frame without a copy of what was sent. A
 * random run checks the ring against a small model of what it must deliver. The other tests fix
 * single cases: overruns, refusals, resets, shared slots, blocking and the hand-over.
 */
#include "base/CStreamBuff.h"

#include "base/CByteReader.h"
#include "base/CByteWriter.h"
#include "base/CSignal.h"
#include "support/Async.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <list>
#include <random>
#include <thread>

using namespace Qiv;

namespace {

// A frame that tells its own number and length, and whose every byte follows from them.
Bytes MakeFrame(uint32_t number, size_t length)
{
    // A frame needs at least 8 bytes for its two numbers, or length - 8 wraps round. With offsets
    // up to 1023 into 4096 bytes of noise, it can have at most 3081. Frame 1025 of length 20 takes
    // 12 bytes from offset 1.
    static const Bytes noise = Test::RandomBytes(4096);
    return CByteWriter().U32Le(number).U32Le(length).Append(ByteView(noise).subspan(number % 1024, length - 8)).Take();
}

// The number of an intact frame, else -1.
int NumberOf(ByteView frame)
{
    const uint32_t number = CByteReader(frame).U32Le();
    // Building the frame again from its number and size and comparing the two finds a change in
    // any byte. The size is tested first, as MakeFrame cannot build a frame shorter than 8.
    return frame.size() >= 8 && AsText(frame) == AsText(MakeFrame(number, frame.size())) ? static_cast<int>(number)
                                                                                         : -1;
}

int Put(CStreamBuff& writer, int number, size_t length, int type, int mode = CStreamBuff::kOverwrite)
{
    // The number also goes along as the frame's user value, which getCurFrameInfo gives back as
    // info.user.
    return writer.PutFrame({}, MakeFrame(number, length), mode, type, number);
}

std::vector<int> Drain(CStreamBuff& reader)
{
    std::vector<int> numbers;
    // Taking a frame consumes it, so a second drain without a write between gives an empty list. A
    // damaged frame appears as -1.
    while (const auto frame = reader.TakeFrame())
        numbers.push_back(NumberOf(frame->data));
    return numbers;
}

// One ring under a random load, and what it must deliver.
class CRandomRun {
public:
    CRandomRun(uint32_t seed, int mode) : m_random(seed), m_mode(mode) {}

    // One step may write, add a reader, drop the oldest reader and let each remaining one read, in
    // that order and by chance. Readers stay at ten or fewer because an eleventh would share a
    // slot and break the model of separate positions.
    void Step()
    {
        if (Chance(60))
            Write();
        // A newcomer expects the frame after those already written. Its pace of 1 to 90 percent
        // makes slow readers that get overrun as well as quick ones that keep up.
        if (m_readers.size() < 10 && Chance(3))
            m_readers.emplace_back(m_keys.size(), 1 + Draw(90));
        if (!m_readers.empty() && Chance(1))
            m_readers.pop_front();
        for (Reader& reader : m_readers) {
            if (Chance(reader.pace))
                Read(reader);
        }
    }

    int gaps = 0;
    int refusals = 0;
    int deliveries = 0;

private:
    struct Reader {
        Reader(size_t written, int percent) : next(static_cast<int>(written)), pace(percent) {}

        // The reader passes 1 and 1 although the writer's ring is larger, so the run also relies
        // on a reader going by the ring that already exists.
        CStreamBuff ring{"ring", CStreamBuff::kReader, 1, 1};
        int next;           // the frame after the last one consumed
        // It starts at -2 because -1 would equal number - 1 for frame 0, and a frame 0 that is no
        // key frame would then be expected to be delivered.
        int delivered = -2; // the last one delivered
        int pace;
    };

    int Draw(int below) { return static_cast<int>(m_random() % below); }
    bool Chance(int percent) { return Draw(100) < percent; }

    void Write()
    {
        // Nine in ten frames are short, below 8 + m_size / 20. The rest may reach m_size + 7, so
        // some are too long for the ring.
        const int length = 8 + Draw(Chance(10) ? m_size : m_size / 20);
        const bool key = Chance(20);
        const int result = Put(m_writer, static_cast<int>(m_keys.size()), length, key, m_mode);
        // A frame of half the ring's size or more is refused in both modes. With m_size 400, that
        // begins at 200 bytes.
        if (length >= m_size / 2)
            ASSERT_EQ(result, 0);
        else if (m_mode == CStreamBuff::kBlocking && result == 0)
            ++refusals;
        else
            ASSERT_EQ(result, length);
        // Just the stored frames are recorded, so a refused number is used again and a frame's
        // number is its index in m_keys.
        if (result > 0)
            m_keys.push_back(key);
    }

    // Compares one look at the ring with the model. The next frame's number must agree with the
    // unread count. It may lie beyond reader.next in overwrite mode, where frames can be lost, but
    // not in blocking mode.
    void Read(Reader& reader)
    {
        const int written = static_cast<int>(m_keys.size());
        StreamBufFrameInfo info{};
        // A result other than 0 means that nothing is unread, which the model expresses as the
        // number of the frame yet to be written.
        const int number = reader.ring.getCurFrameInfo(info) == 0 ? info.user : written;
        ASSERT_EQ(reader.ring.GetUnreadCount(), written - number);
        ASSERT_GE(number, reader.next);
        if (m_mode == CStreamBuff::kBlocking) {
            ASSERT_EQ(number, reader.next);
        }
        if (number == written)
            return;

        gaps += number != reader.next;
        // The frame counts as consumed even if getFrame withholds its data, so the position moves
        // on before the outcome is known.
        reader.next = number + 1;
        int type = -1;
        const int length = reader.ring.getFrame(m_buffer.data(), m_size, &type);
        ASSERT_EQ(type, m_keys[number]);
        // Data comes with a key frame or right after a delivered frame. If 0 was delivered and 1
        // and 2 were overrun, a plain frame 3 is withheld, and so are its successors up to the
        // next key frame. The type is reported even for a withheld frame.
        ASSERT_EQ(length > 0, m_keys[number] || reader.delivered == number - 1) << "frame " << number;
        if (length > 0) {
            ASSERT_EQ(NumberOf(AsBytes(m_buffer.data(), length)), number);
            reader.delivered = number;
            ++deliveries;
        }
    }

    // The generator is declared first because the initialisers of m_size and m_writer below draw
    // from it, and members are initialised in order of declaration. The ring gets 400 to 2399
    // bytes and 3 to 42 table entries.
    std::mt19937 m_random;
    const int m_mode;
    const int m_size = 400 + Draw(2000);
    CStreamBuff m_writer{"ring", m_mode, m_size, 3 + Draw(40)};
    std::vector<char> m_buffer = std::vector<char>(m_size);
    std::vector<bool> m_keys;
    std::list<Reader> m_readers;
};

} // namespace

TEST(StreamBuff, RandomRunsDeliverIntactFramesInOrderAndResumeOnKeyFrames)
{
    for (const int mode : {CStreamBuff::kOverwrite, CStreamBuff::kBlocking}) {
        int strain = 0;
        int deliveries = 0;
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            CRandomRun run(seed, mode);
            for (int step = 0; step < 3000; ++step)
                ASSERT_NO_FATAL_FAILURE(run.Step()) << "mode " << mode << ", seed " << seed << ", step " << step;
            // Gaps arise in overwrite mode and refusals in blocking mode. The lower bounds below
            // show that the runs did press the ring to its limits and did deliver frames, so that
            // they cannot pass by doing nothing.
            strain += run.gaps + run.refusals;
            deliveries += run.deliveries;
        }
        EXPECT_GT(strain, 1000);
        EXPECT_GT(deliveries, 10000);
    }
}

TEST(StreamBuff, AnOverrunReaderResumesAtTheEarliestKeyFrameLeft)
{
    CStreamBuff writer("ring", CStreamBuff::kOverwrite, 1000, 50);
    CStreamBuff reader("ring", CStreamBuff::kReader, 1000, 50);
    // Frames 0, 3, 6 and 9 are key frames. Ten frames of 100 bytes overrun the unread start, and
    // the reader goes on at 3 rather than at a plain frame it could not use.
    for (int number = 0; number < 10; ++number)
        Put(writer, number, 100, number % 3 == 0);

    EXPECT_EQ(reader.GetUnreadCount(), 7);
    // The size is not the sum of the unread frames, which come to 700 bytes here.
    EXPECT_EQ(reader.GetSavedMemSize(), 800);
    EXPECT_EQ(Drain(reader), (std::vector{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(reader.GetSavedMemSize(), 0);
}

TEST(StreamBuff, RefusedWritesAndShortBuffersChangeNothing)
{
    CStreamBuff writer("ring", CStreamBuff::kBlocking, 1000, 4);
    CStreamBuff reader("ring", CStreamBuff::kReader, 1000, 4);
    // A table of 4 entries holds 3 frames, so the fourth is refused although 600 of the 1000 bytes
    // are used.
    for (int number = 0; number < 4; ++number)
        EXPECT_EQ(Put(writer, number, 200, 1, CStreamBuff::kBlocking), number < 3 ? 200 : 0);
    EXPECT_EQ(reader.GetSavedMemSize(), 1000) << "a full table counts as a full ring";
    // The deadline has already come, so the wait ends at once and reports 0, as a refused put
    // does.
    EXPECT_EQ(writer.WaitPutFrame({}, MakeFrame(9, 20), 1, 0, {}, Clock::now()), 0);
    // 500 is half the ring, which is too long even in overwrite mode, and the three stored frames
    // must not be given up for it.
    EXPECT_EQ(Put(writer, 9, 500, 1), 0);
    EXPECT_EQ(writer.putFrame(nullptr, 10, 1, 1, 0), 0);

    // One byte too small for the first frame. The drain below starts at 0, so the failed read must
    // not consume it.
    char small[199];
    int type = 0;
    EXPECT_EQ(reader.getFrame(small, sizeof small, &type), 0);
    EXPECT_EQ(Drain(reader), (std::vector{0, 1, 2}));
}

TEST(StreamBuff, WithoutMemoryEveryOperationFailsAndNoneWaits)
{
    // Sizes of zero leave the ring without memory. The waits get neither a deadline nor a stop, so
    // one that did block would hang the test.
    CStreamBuff ring("ring", CStreamBuff::kReader, 0, 0);
    StreamBufFrameInfo info{};
    char byte = 0;
    for (const int result : {Put(ring, 0, 10, 1), ring.WaitPutFrame({}, MakeFrame(0, 10), 1, 0, {}), ring.clearBuff(),
                             ring.getFrame(&byte, 1, nullptr), ring.getCurFrameInfo(info), ring.rPosUpdate(),
                             ring.GetUnreadCount(), ring.GetSavedMemSize()})
        EXPECT_EQ(result, -1);
    EXPECT_FALSE(ring.TakeFrame() || ring.WaitFrame({}));
}

TEST(StreamBuff, ResetsDropUnreadFramesAndWaitForAKeyFrame)
{
    CStreamBuff writer("ring", CStreamBuff::kOverwrite, 1000, 50);
    CStreamBuff reader("ring", CStreamBuff::kReader, 1000, 50);
    // The third reset opens a second writer on the same name and closes it at once, which drops
    // the unread frames too.
    const std::function<void()> resets[] = {[&] { reader.rPosUpdate(); }, [&] { writer.clearBuff(); },
                                            [] { CStreamBuff("ring", CStreamBuff::kOverwrite, 1000, 50); }};
    for (const auto& reset : resets) {
        Put(writer, 0, 20, 1);
        reset();
        CStreamBuff newcomer("ring", CStreamBuff::kReader, 1000, 50);
        // Frame 1 is no key frame and comes first after the reset, so both the old reader and the
        // newcomer skip it and begin at 2.
        for (int number = 1; number <= 3; ++number)
            Put(writer, number, 20, number == 2);
        EXPECT_EQ(Drain(reader), (std::vector{2, 3}));
        EXPECT_EQ(Drain(newcomer), (std::vector{2, 3}));
    }
}

TEST(StreamBuff, AnEleventhReaderSharesTheFirstSlotAndLeavesItTaken)
{
    CStreamBuff writer("ring", CStreamBuff::kOverwrite, 1000, 50);
    std::list<CStreamBuff> readers;
    // There are ten slots, so the eleventh reader uses the first one's read position: what it
    // drains is gone for the first reader as well.
    for (int i = 0; i < 11; ++i)
        readers.emplace_back("ring", CStreamBuff::kReader, 1000, 50);
    Put(writer, 0, 20, 1);
    EXPECT_EQ(Drain(readers.back()), std::vector{0});
    EXPECT_TRUE(Drain(readers.front()).empty());

    readers.pop_back();
    // A plain frame is delivered just to a reader that is in sequence, so this shows that the
    // first slot kept its position when the eleventh reader left.
    Put(writer, 1, 20, 0);
    EXPECT_EQ(Drain(readers.front()), std::vector{1});
}

TEST(StreamBuff, AWaitingWriterAndReaderLoseNothing)
{
    constexpr int kFrames = 3000;
    CSignal written;
    CStreamBuff writer("ring", CStreamBuff::kBlocking, 1000, 8);
    CStreamBuff reader("ring", CStreamBuff::kReader, 1000, 8);
    reader.SignalOnWrite(&written);
    const std::jthread producer([&](const std::stop_token& stop) {
        // Lengths run from 8 to 497, below the 500 at which the ring refuses a frame. Since 0 is
        // the sole key frame, one lost frame would withhold those after it. If an assertion below
        // ends the test early, the jthread's destructor requests a stop, which releases a writer
        // waiting for room.
        for (int number = 0; number < kFrames; ++number)
            writer.WaitPutFrame({}, MakeFrame(number, 8 + number % 490), number == 0, 0, stop);
    });

    ASSERT_TRUE(written.Wait({}));
    for (int number = 0; number < kFrames; ++number)
        ASSERT_EQ(NumberOf(reader.WaitFrame({}).value().data), number);
}

// A writer that gives its frame to the readers' owners itself wakes the sleeping readers only when it could not. That
// holds whatever the hand-over does: another put waits until it has returned, so the newest frame it finds is its own,
// and one that throws still wakes them.
TEST(StreamBuff, AHandOverFindsItsOwnFrameAndWakesTheReadersUnlessItServedThem)
{
    CStreamBuff writer("ring", CStreamBuff::kOverwrite, 1000, 50);
    CStreamBuff served("ring", CStreamBuff::kReader, 1000, 50);
    CStreamBuff sleeper("ring", CStreamBuff::kReader, 1000, 50);
    // The callback returns whether the sleeping readers must still be woken.
    // `!served.TakeNewest()` is thus false, meaning served, when a frame was found.
    const auto handOver = [&](int number, const CStreamBuff::HandOver& call) {
        return writer.PutFrameAndHandOver({}, MakeFrame(number, 20), CStreamBuff::kOverwrite, 1, number, call);
    };
    const auto awaitFrame = [&] {
        return Qiv::Test::Start([&] { return NumberOf(sleeper.WaitFrame({}).value().data); });
    };

    auto woken = awaitFrame();
    ASSERT_TRUE(Qiv::Test::IsStalled(woken));
    EXPECT_EQ(handOver(0, [&] { return !served.TakeNewest(); }), 20);
    EXPECT_TRUE(Qiv::Test::IsStalled(woken));

    std::future<int> other;
    EXPECT_EQ(handOver(1,
                       [&] {
                           // This put can finish only after the hand-over has returned, so its
                           // result is fetched outside the callback. Waiting for it here would
                           // block both for good.
                           other = Qiv::Test::Start([&] { return Put(writer, 2, 20, 1); });
                           EXPECT_TRUE(Qiv::Test::IsStalled(other));
                           return !served.TakeNewest();
                       }),
              20);
    EXPECT_EQ(other.get(), 20);
    // Frame 0 was stored without waking the sleeper. The put of frame 2 wakes it, and it then gets
    // the oldest frame it has not read.
    EXPECT_EQ(woken.get(), 0);
    EXPECT_EQ(Drain(served), std::vector{2});

    EXPECT_EQ(Drain(sleeper), (std::vector{1, 2}));
    woken = awaitFrame();
    ASSERT_TRUE(Qiv::Test::IsStalled(woken));
    EXPECT_THROW(handOver(3, []() -> bool { throw std::runtime_error("lost"); }), std::runtime_error);
    EXPECT_EQ(woken.get(), 3);
}
