#include "manager/CCoreInfo.h"
#include "websocket/CWebSocket.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

namespace {

TEST(CoreInfo, ARecordGoesOnlyWithItsOwnCoreOrRequest)
{
    const auto page = std::make_shared<CWebSocket>(16);
    CCoreInfo cores;
    _CORE_INFO_ found;

    cores.Add({0, page, 7});
    cores.Assign(7, 6100);
    cores.Add({0, page, 7});
    cores.Withdraw(7, page.get());
    cores.Forget(page.get());
    cores.Delete(7, 6200);
    cores.Delete(8, 6100);
    ASSERT_TRUE(cores.Find(7, &found));
    EXPECT_EQ(found.port, 6100u);
    EXPECT_FALSE(cores.Find(0x100000007, &found));

    cores.Delete(7, 6100);
    EXPECT_FALSE(cores.Find(7, &found));
}

TEST(CoreInfo, TheRecordOfACrashedCoreGoesWhenItsPortIsUsedAgain)
{
    CCoreInfo cores;
    for (const uint32_t group : {7, 8}) {
        cores.Add({0, {}, group});
        cores.Assign(group, 6100);
    }
    _CORE_INFO_ found;
    EXPECT_FALSE(cores.Find(7, &found));
    EXPECT_TRUE(cores.Find(8, &found));
}

Qiv::ChildProcess Sleeper()
{
    Qiv::ChildProcess child;
    EXPECT_FALSE(Qiv::StartProcess({"sleep", "100"}, {}, &child));
    EXPECT_TRUE(child.handle);
    return child;
}

void Reap(int pid)
{
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
}

// A core holds its place under the bound from its request until it has been reaped, and not a moment longer.
TEST(CoreInfo, ACoreIsForgottenWhenItIsReapedAndNotBefore)
{
    CCoreInfo cores;
    Qiv::ChildProcess core = Sleeper();
    const int pid = core.pid;
    ASSERT_TRUE(cores.AddChild(7, "first", 1));
    EXPECT_FALSE(cores.AddChild(7, "second", 1));
    cores.Add({0, {}, 7}); // else it would be told to end at once
    cores.Launched("first", std::move(core));

    // The same number, as when it has become another's: the core's handle says that the core lives.
    cores.Reaped(pid);
    EXPECT_FALSE(cores.AddChild(7, "second", 1));
    std::optional<_CORE_INFO_> request;
    EXPECT_EQ(cores.Ready("first", 7, 6100, request), CCoreInfo::Notice::Accepted);

    Reap(pid);
    cores.Reaped(pid);
    EXPECT_EQ(cores.Ready("first", 7, 6100, request), CCoreInfo::Notice::Foreign);
    EXPECT_TRUE(cores.AddChild(7, "second", 1));

    // One reaped before its start was told is told of by nothing else.
    CCoreInfo others;
    Qiv::ChildProcess early = Sleeper();
    ASSERT_TRUE(others.AddChild(8, "early", 1));
    Reap(early.pid);
    others.Launched("early", std::move(early));
    EXPECT_TRUE(others.AddChild(8, "next", 1));
}

// Without a handle a core is known by its number, which may be another's by the time a signal would go: it is never
// told to end, and stays until that number is reaped.
TEST(CoreInfo, ACoreWithoutAHandleIsKeptAndNeverSignalled)
{
    CCoreInfo cores;
    Qiv::ChildProcess bare = Sleeper();
    const int barePid = bare.pid;
    bare.handle.Reset();
    Qiv::ChildProcess handled = Sleeper();
    const int handledPid = handled.pid;
    // No page waits for either: each is to end as soon as it is launched.
    ASSERT_TRUE(cores.AddChild(7, "bare", 2));
    ASSERT_TRUE(cores.AddChild(8, "handled", 2));
    cores.Launched("bare", std::move(bare));
    cores.Launched("handled", std::move(handled));
    ASSERT_EQ(::waitpid(handledPid, nullptr, 0), handledPid);
    cores.Reaped(handledPid);

    siginfo_t state{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(barePid), &state, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(state.si_pid, 0) << "the core without a handle was ended";
    std::optional<_CORE_INFO_> request;
    EXPECT_EQ(cores.Ready("bare", 7, 6100, request), CCoreInfo::Notice::Accepted);
    EXPECT_FALSE(cores.AddChild(9, "third", 1));

    Reap(barePid);
    cores.Reaped(barePid);
    EXPECT_TRUE(cores.AddChild(9, "third", 1));
}

} // namespace
