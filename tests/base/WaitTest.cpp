/*
 * Checks that blocked threads sleep until an event, a stop or a deadline, and tests the queues,
 * threads, locks and ticks that build on this. A table gives the four kinds of wait one interface,
 * so the same checks run on each. Deadlines follow Clock, which a test can advance by an hour
 * without waiting, while real time and the kernel's usage counters show whether a thread truly
 * slept.
 */
#include "support/Wait.h"
#include "base/CMsgThread.h"
#include "base/CSignal.h"
#include "base/CStreamBuff.h"
#include "base/CTick.h"
#include "base/Poll.h"
#include "support/CNoDescriptors.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <future>

using namespace Qiv;
using namespace QivSdk;
using Qiv::Test::CNoDescriptors;
using namespace std::chrono_literals;

namespace {

// One of each thing that a thread can wait on.
struct Waitables {
    CMsgQue<int> queue;
    CStreamBuff writer{"ring", CStreamBuff::kOverwrite, 100, 10};
    CStreamBuff reader{"ring", CStreamBuff::kReader, 100, 10};
    CSignal signal;
    CWakeup descriptor;
};

// `wait` returns true only if it got what `give` supplies. A new kind of wait needs both, and the
// lambdas must capture nothing to convert to these function pointers.
struct Waitable {
    const char* name;
    bool (*wait)(Waitables&, const std::stop_token&, Deadline);
    void (*give)(Waitables&);
};

const Waitable kWaitables[] = {
    {"queue", [](auto& w, auto& stop, auto deadline) { return w.queue.WaitMsg(stop, deadline).has_value(); },
     [](auto& w) { w.queue.PostMsg(1); }},
    {"ring", [](auto& w, auto& stop, auto deadline) { return w.reader.WaitFrame(stop, deadline).has_value(); },
     [](auto& w) { w.writer.putFrame("x", 1, CStreamBuff::kOverwrite, 1, 0); }},
    {"signal", [](auto& w, auto& stop, auto deadline) { return w.signal.Wait(stop, deadline); },
     [](auto& w) { w.signal.Set(); }},
    {"poll",
     [](auto& w, auto& stop, auto deadline) {
         return WaitReadable(w.descriptor.Fd(), stop, deadline) == PollResult::Ready;
     },
     [](auto& w) { w.descriptor.Set(); }},
};

enum class Ending { Given, Stopped, Expired };

std::chrono::microseconds CpuTime(const rusage& usage)
{
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void ExpectQuietWait(const Waitable& waitable, Ending ending)
{
    Waitables waitables;
    std::stop_source stop;
    // The deadline is fixed before the thread starts, so that advancing the clock by the same hour
    // is sure to reach it.
    const Deadline deadline = After(1h);
    rusage usage{};
    auto result = std::async(std::launch::async, [&] {
        const bool given = waitable.wait(waitables, stop.get_token(), deadline);
        // RUSAGE_THREAD covers the calling thread alone, so the waiting thread must measure
        // itself. The test reads `usage` after result.get(), when the thread has finished writing
        // it.
        getrusage(RUSAGE_THREAD, &usage);
        return given;
    });

    // The thread must still be waiting after 200 ms, which also gives a busy loop time to show in
    // the counters.
    EXPECT_EQ(result.wait_for(200ms), std::future_status::timeout);
    if (ending == Ending::Given)
        waitable.give(waitables);
    else if (ending == Ending::Stopped)
        stop.request_stop();
    else
        Clock::Advance(1h);
    EXPECT_EQ(result.get(), ending == Ending::Given);

    // Polling every 10 ms would sleep twenty times, and spinning would take the whole 200 ms.
    EXPECT_LT(usage.ru_nvcsw, 15);
    EXPECT_LT(CpuTime(usage), 100ms);
}

// Messages with the same id are equal.
struct Message {
    int id;
    int serial = 0;
    bool operator==(const Message& other) const { return id == other.id; }
};

std::vector<int> DrainSerials(CMsgQue<Message>& queue)
{
    std::vector<int> serials;
    // The lock is held over the whole drain, so no other thread can change the queue midway. That
    // is why the loop uses the call that does not lock.
    queue.Lock();
    for (Message message{}; queue.PeekMsgNoLock(message);)
        serials.push_back(message.serial);
    queue.UnLock();
    return serials;
}

} // namespace

TEST(Wait, ABlockedThreadSleepsUntilItsEventAStopOrItsDeadline)
{
    for (const Waitable& waitable : kWaitables) {
        for (const Ending ending : {Ending::Given, Ending::Stopped, Ending::Expired}) {
            SCOPED_TRACE(testing::Message() << waitable.name << ", ending " << static_cast<int>(ending));
            ExpectQuietWait(waitable, ending);
        }
    }
}

TEST(Wait, ADeadlinePassesInRealTimeAndNeverEarly)
{
    for (const Waitable& waitable : kWaitables) {
        Waitables waitables;
        const auto start = std::chrono::steady_clock::now();
        // A tick is 10 ms, so two of them must take at least 20 ms of real time.
        EXPECT_FALSE(waitable.wait(waitables, {}, CTick::DeadlineAfter(2))) << waitable.name;
        EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms) << waitable.name;
    }
}

TEST(Wait, APollWithoutDescriptorsFailsAndTheNextOneWorks)
{
    // A thread's first poll makes the descriptor that wakes it, so the shortage is met on a new thread.
    const CWakeup ready;
    // The descriptor is ready beforehand, so a poll that works returns at once and a failure can
    // only come from the shortage.
    ready.Set();
    const auto [first, next] = std::async(std::launch::async, [&] {
                                   std::optional<CNoDescriptors> shortage(std::in_place);
                                   const PollResult result = WaitReadable(ready.Fd(), {});
                                   shortage.reset();
                                   return std::pair(result, WaitReadable(ready.Fd(), {}));
                               }).get();
    EXPECT_EQ(first, PollResult::Failed);
    EXPECT_EQ(next, PollResult::Ready);
}

TEST(MsgQue, SearchesTakeOnlyEqualMessagesAndKeepTheOrder)
{
    CMsgQue<Message> queue;
    int serial = 0;
    // The serials are the positions 0 to 6, which tell apart messages that compare equal.
    for (const int id : {1, 2, 1, 3, 1, 2, 4})
        queue.PostMsg({id, serial++});

    Message probe{1};
    EXPECT_EQ(queue.PeekEqMsg(probe), 1);
    EXPECT_EQ(probe.serial, 0);
    // This takes the last equal message and drops the other equal ones with it: serial 4 is
    // returned and serial 2 is gone too, so the next search for 1 finds nothing.
    queue.PeekEndMsg(probe);
    EXPECT_EQ(probe.serial, 4);
    EXPECT_EQ(queue.PeekEqMsg(probe), 0);

    Message* found = nullptr;
    EXPECT_EQ(queue.FindMsg({1}, found), 0);
    ASSERT_EQ(queue.FindMsg({3}, found), 1);
    EXPECT_EQ(found->serial, 3);

    queue.PopEnd();
    // PopEnd has removed the 4. Posting once removes both older messages with id 2 and appends the
    // new one, which leaves serials 3 and 7.
    queue.PostMsgOnce({2, 7});
    EXPECT_EQ(DrainSerials(queue), (std::vector{3, 7}));
}

TEST(MsgThread, DropsWhatWasPostedBeforeItsStartAndCanStartAgain)
{
    CMsgQue<int> handled;
    CMsgThread<int> thread;
    for (int run = 1; run <= 2; ++run) {
        // Were this message kept over the start, the first value handled would be -1 and not the
        // run's number.
        thread.PostMsg(-1);
        ASSERT_TRUE(thread.Start("test", [&](const std::stop_token& stop) {
            while (const auto message = thread.WaitMsg(stop))
                handled.PostMsg(thread.IsCurrent() ? *message : 0);
        }));
        EXPECT_TRUE(thread.IsThreadRun());
        EXPECT_NE(thread.GetThreadId(), pthread_t{});
        thread.PostMsg(run);
        EXPECT_EQ(handled.WaitMsg({}), run);
        thread.Stop();
        EXPECT_FALSE(thread.IsThreadRun());
    }
}

TEST(Thread, ExitOutwaitsItsTimeOut)
{
    CThread thread;
    thread.ExitThead(0, 0);
    // A thread without a routine is refused with a result other than 0.
    EXPECT_NE(thread.CreateThread(1, 1, 0, nullptr, nullptr), 0);

    bool finished = false;
    const auto slow = [](void* flag) -> void* {
        CTick::Delay(50);
        *static_cast<bool*>(flag) = true;
        return nullptr;
    };
    ASSERT_EQ(thread.CreateThread(1, 1, 20480, slow, &finished), 0);
    // The routine runs for 50 ticks, far beyond the time-out of 1. The exit must still wait for
    // it, as it writes to a local variable of this test.
    thread.ExitThead(1, 0);
    EXPECT_TRUE(finished);
}

// A thread that waits only now and then, such as a player's sound thread behind a full socket, has the descriptor
// that its waits use from its start, so that the process's number of descriptors does not depend on the waits met.
TEST(Thread, HasTheDescriptorOfItsWaitsFromItsStart)
{
    // The iterator's own descriptor is counted too, but equally in both counts.
    const auto descriptors = [] { return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}); };
    const CWakeup ready;
    std::promise<void> started, go, waited, counted;
    CThread thread;
    ASSERT_TRUE(thread.Start("test", [&](const std::stop_token& stop) {
        started.set_value();
        go.get_future().wait();
        ready.Set();
        WaitReadable(ready.Fd(), stop);
        waited.set_value();
        // The thread is held here until the second count is done, since its descriptors could be
        // closed when it ends.
        counted.get_future().wait();
    }));
    started.get_future().wait();
    const auto before = descriptors();
    go.set_value();
    waited.get_future().wait();
    EXPECT_EQ(descriptors(), before);
    counted.set_value();
}

TEST(Locks, ACriticalSectionIsFreeOnlyAfterItsOutermostGuard)
{
    WCritical critical;
    // Declared outside the block because the destructor of a future from std::async waits for its
    // thread, and that thread needs the outer guard released first.
    std::future<void> other;
    {
        const CCriLock outer(critical);
        other = std::async(std::launch::async, [&] { const CCriLock lock(critical); });
        {
            const CCriLock inner(critical);
        }
        EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
    }
    other.get();
}

TEST(Tick, CountsOnlyWhileStartedAndNeverGoesBack)
{
    // An hour has 360,000 ticks of 10 ms. The whole-number division below hides the few ticks that
    // pass while the test itself runs.
    constexpr uint64_t kTicksAnHour = 360'000;
    const uint64_t before = CTick::GetTickCount();
    Clock::Advance(1h);
    EXPECT_EQ(CTick::GetTickCount(), before);
    for (uint64_t run = 1; run <= 2; ++run) {
        CTick::GetInstance();
        Clock::Advance(1h);
        CTick::ReleaseInstance();
        Clock::Advance(1h);
        EXPECT_EQ((CTick::GetTickCount() - before) / kTicksAnHour, run);
    }
}
