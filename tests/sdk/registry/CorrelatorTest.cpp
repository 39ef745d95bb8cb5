/*
 * Tests how CCoreManager matches replies to the requests waiting for them when nothing but their
 * order and kind tells them apart. A CRequest takes its place in that order in Prepare, then waits
 * in Result, gives the answer up with IgnoreResult, or is destroyed unsent. The tests disturb the
 * order by timeouts, surplus replies, cancels and resets, and many end with ExpectInStep, which
 * shows whether the next request still gets its own reply. Time passes by advancing Qiv::Clock.
 */
#include "base/CQivLog.h"
#include "sdk/net/HttpRequest.h"
#include "sdk/registry/CCoreManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <list>
#include <thread>

namespace {

using namespace QivSdk;
using namespace std::chrono_literals;

// Timeouts count in hundredths of a second: 6000 are 60 s, which an advance of 61 s outlasts,
// while a request of kDay goes on waiting.
constexpr int kMinute = 6000;
constexpr int kDay = 24 * 60 * kMinute;

class CorrelatorTest : public testing::Test {
protected:
    // Sends a request, whose caller then waits on a thread. The outcome is the reply or the name of the failure.
    std::future<std::string> Send(const RequestKind& kind = kCgiRequest, int timeout = kDay)
    {
        // A list keeps its elements in place as it grows, and the waiting thread needs that for
        // its reference. Prepare runs here and not on the thread, so requests are numbered in the
        // order of the Send calls.
        CRequest& request = m_requests.emplace_back(m_channel, timeout);
        EXPECT_EQ(request.Prepare(kind), QIVCMDRET_OK);
        return std::async(std::launch::async, [&request]() -> std::string {
            const int result = request.Result();
            return result == 0           ? request.Reply()
                   : result == 0xfe00000 ? "cancelled"
                   : result == 0xff00000 ? "timeout"
                                         : "?";
        });
    }

    void Reply(std::string_view text, const RequestKind& kind = kCgiRequest)
    {
        // Nothing passed here says which of two requests of one kind is answered.
        m_channel.ParseMsg(kind.id, 0, text.data(), static_cast<uint32_t>(text.size()));
    }

    // The clock moves for every request, so others of kMinute that still wait run out as well.
    static std::string AMinuteLater(std::future<std::string>& call)
    {
        Qiv::Clock::Advance(61s);
        return call.get();
    }

    void ExpectInStep()
    {
        // If the count were off, "own" would go to nobody; the advance then turns that into
        // "timeout" and not a wait of a day.
        auto call = Send(kCgiRequest, kMinute);
        Reply("own");
        EXPECT_EQ(AMinuteLater(call), "own");
    }

    CCoreManager m_channel;
    // Declared after the channel, so that the requests are destroyed before it.
    std::list<CRequest> m_requests;
};

TEST_F(CorrelatorTest, ALateReplyIsDropped)
{
    auto first = Send(kCgiRequest, kMinute);
    auto second = Send();
    EXPECT_EQ(AMinuteLater(first), "timeout");

    CRequest ignored(m_channel, kDay);
    ASSERT_EQ(ignored.Prepare(kCgiRequest), 0);
    ignored.IgnoreResult();
    auto fourth = Send();

    // "1" belongs to the request that timed out and "3" to the ignored one. Both still use up
    // their place, or "2" and "4" would reach the wrong callers.
    for (const char* text : {"1", "2", "3", "4"})
        Reply(text);
    EXPECT_EQ(second.get(), "2");
    EXPECT_EQ(fourth.get(), "4");
}

TEST_F(CorrelatorTest, ASurplusReplyLeavesTheCountAlone)
{
    Reply("unasked");
    CRequest request(m_channel, kDay);
    ASSERT_EQ(request.Prepare(kCgiRequest), 0);
    Reply("once"); // Even before the caller has begun to wait.
    // No request is open any more, so this must not be counted, or the next request's reply would
    // be taken for an old one.
    Reply("twice");
    EXPECT_EQ(request.Result(), 0);
    EXPECT_EQ(request.Reply(), "once");
    ExpectInStep();
}

TEST_F(CorrelatorTest, RepliesInReverseReachNobody)
{
    auto command = Send(kCgiRequest, kMinute);
    auto snapshot = Send(kSnapRequest, kMinute);
    // The command was sent first, so a picture is not the reply due. Neither caller gets an
    // answer, and both end with the same advance.
    Reply("picture", kSnapRequest);
    Reply("text");
    EXPECT_EQ(AMinuteLater(command), "timeout");
    EXPECT_EQ(snapshot.get(), "timeout");
    ExpectInStep();
}

TEST_F(CorrelatorTest, WithIdsIgnoredEachKindKeepsItsOwnOrder)
{
    m_channel.IgnoreId();
    auto lost = Send(kOpenVideoRequest, kMinute);
    auto video = Send(kOpenVideoRequest);
    auto otherVideo = Send(kOpenVideoRequest);
    auto audio = Send(kOpenAudioRequest);
    EXPECT_EQ(AMinuteLater(lost), "timeout");
    // Drops the debt of the lost request, so "video 1" goes to the next in line. The three that
    // still wait keep their places within their kind.
    m_channel.Reset();

    Reply("talk", kOpenTalkRequest);
    Reply("audio", kOpenAudioRequest);
    Reply("audio again", kOpenAudioRequest);
    Reply("video 1", kOpenVideoRequest);
    Reply("video 2", kOpenVideoRequest);
    EXPECT_EQ(video.get(), "video 1");
    EXPECT_EQ(otherVideo.get(), "video 2");
    EXPECT_EQ(audio.get(), "audio");
}

TEST_F(CorrelatorTest, ANewConnectionWritesOffAllButItsLogin)
{
    auto lost = Send(kCgiRequest, kMinute);
    EXPECT_EQ(AMinuteLater(lost), "timeout");
    auto waiting = Send();
    auto login = Send(kLoginRequest, kMinute);
    {
        CRequest unsent(m_channel, kDay);
        ASSERT_EQ(unsent.Prepare(kCgiRequest), 0);
        // The replies to "lost" and "waiting" will not come on the new connection. The login's
        // will, and it must be matched as if nothing were owed before it. The unsent request ends
        // after the write-off and must not take its number back from the new count.
        m_channel.WriteOffReplies();
    }
    EXPECT_EQ(waiting.get(), "cancelled");
    Reply("welcome", kLoginRequest);
    EXPECT_EQ(AMinuteLater(login), "welcome");
    ExpectInStep();
}

TEST_F(CorrelatorTest, ARequestFromBeforeAResetNeitherTakesNorRemovesAnothersReply)
{
    auto old = Send(kCgiRequest, kMinute);
    auto older = Send(kCgiRequest, 2 * kMinute);
    m_channel.Reset();
    auto first = Send();
    auto second = Send();
    EXPECT_EQ(AMinuteLater(old), "timeout");
    // Both old requests are still unanswered, but they belong to the count before the reset: "1"
    // and "2" go to the new ones, though "older" is still waiting.
    Reply("1");
    Reply("2");
    EXPECT_EQ(AMinuteLater(older), "timeout");
    EXPECT_EQ(first.get(), "1");
    EXPECT_EQ(second.get(), "2");
}

TEST_F(CorrelatorTest, ARequestThatWasNeverSentIsTakenBack)
{
    auto earlier = Send();
    // The temporary ends with this statement without its result being asked for, so its number is
    // returned and "earlier" is the one reply due.
    EXPECT_EQ(CRequest(m_channel, kDay).Prepare(kCgiRequest), 0);
    Reply("earlier");
    EXPECT_EQ(earlier.get(), "earlier");
    ExpectInStep();

    {
        CRequest answered(m_channel, kDay);
        ASSERT_EQ(answered.Prepare(kCgiRequest), 0);
        // This reply has already used up the number, so the request's end must not return it a
        // second time.
        Reply("stray");
    }
    ExpectInStep();

    auto skipped = Send(kCgiRequest, kMinute);
    // Accounts for the reply that "skipped" will not get, so the next one goes to the new request.
    m_channel.AddRetId(1);
    ExpectInStep();
}

TEST_F(CorrelatorTest, ABusyChannelCostsTheNextCallerItsTimeButNoNumber)
{
    EXPECT_EQ(CRequest(m_channel, 0).Prepare(kCgiRequest), 0xff00000);

    // A prepared request holds the channel until its caller waits for the result or ignores it, so
    // the next one spends its minute inside Prepare.
    CRequest holder(m_channel, kDay);
    CRequest next(m_channel, kMinute);
    ASSERT_EQ(holder.Prepare(kCgiRequest), 0);
    auto prepared = std::async(std::launch::async, [&] { return next.Prepare(kCgiRequest); });
    Qiv::Clock::Advance(61s);
    EXPECT_EQ(prepared.get(), 0xff00000);
    holder.IgnoreResult();
    Reply("holder's");
    // "next" gave up before it got a number, so the holder's reply was the one outstanding.
    ExpectInStep();
}

TEST_F(CorrelatorTest, KeepsExactly2048BytesOfAReply)
{
    for (const size_t size : {2048, 2049}) {
        auto call = Send();
        Reply(std::string(size, 'x'));
        EXPECT_EQ(call.get(), std::string(2048, 'x'));
        EXPECT_EQ(m_requests.back().ReplyWasCut(), size > 2048);
    }
}

TEST_F(CorrelatorTest, ACancelEndsWhatRunsAndAReleaseAlsoWhatFollows)
{
    const auto fetch = [](HttpRequest& http) { return http.GetRequest("127.0.0.1:1", nullptr, 100); };
    HttpRequest running, finished, between, later;
    CCoreManager::CgiManager(CGIMNG_ADD, &running, &m_channel);
    CCoreManager::CgiManager(CGIMNG_ADD, &finished, &m_channel);
    CCoreManager::CgiManager(CGIMNG_REMOVE, &finished, &m_channel);
    auto call = Send();
    m_channel.CancelAll();
    EXPECT_EQ(call.get(), "cancelled");
    // The cancel came before this request ran and still ends it. "finished" had been removed, so
    // its fetch gives the ordinary 0 of a failed connection.
    EXPECT_EQ(fetch(running), -196);
    EXPECT_EQ(fetch(finished), 0);
    // A cancelled request was still sent, so its reply is due and has to be used up.
    Reply("for the cancelled one");
    ExpectInStep();

    call = Send();
    m_channel.CgiManager(CGIMNG_ADD, &between);
    m_channel.WillBeRelease();
    m_channel.CgiManager(CGIMNG_ADD, &later);
    EXPECT_EQ(call.get(), "cancelled");
    EXPECT_EQ(fetch(between), -196);
    // Added after WillBeRelease and cancelled all the same, whereas CancelAll reaches those
    // already added.
    EXPECT_EQ(fetch(later), -196);

    EXPECT_EQ(CRequest(m_channel, kDay).Prepare(kCgiRequest), 0xff00000) << "on a free channel too";
}

TEST_F(CorrelatorTest, ANameHasAnIdOnceItWasPrepared)
{
    // The table is the process's and only grows: each run asks of a name that nothing has prepared yet, under an id
    // that no command has.
    static uint32_t s_runs = 0;
    const std::string name = "API_Unheard" + std::to_string(++s_runs);
    const RequestKind unheard{name, 0x7000'0000 + s_runs};
    uint32_t id = 0;
    EXPECT_EQ(CCoreManager::GetMsgId(name, id), 0);
    // Prepare alone enters the name in the table; the request is dropped unsent.
    CRequest(m_channel, kDay).Prepare(unheard);
    EXPECT_EQ(CCoreManager::GetMsgId(name, id), 1);
    EXPECT_EQ(id, unheard.id);

    CRequest(m_channel, kDay).Prepare(kCloseTalkRequest);
    EXPECT_EQ(CCoreManager::GetMsgId("API_CloseTalk", id), 1);
    EXPECT_EQ(id, 391U);
}

// A device that echoes each command in order, while callers give up, never send, or are cancelled.
TEST_F(CorrelatorTest, ManyCallersGetTheirOwnReplyOrNone)
{
    setLogLevel(kLogSilent);
    std::mutex mutex;
    std::condition_variable_any posted;
    std::deque<std::string> wire;
    const std::jthread device([&](const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        for (int count = 1; posted.wait(lock, stop, [&] { return !wire.empty(); }); ++count) {
            // Under the lock and ahead of the reply, so a cancelled caller's own reply follows the
            // cancel and must be dropped.
            if (count % 97 == 0)
                m_channel.CancelAll();
            Reply(wire.front());
            wire.pop_front();
        }
    });

    std::atomic<int> answered = 0;
    const auto call = [&](int number) {
        CRequest request(m_channel, kMinute);
        ASSERT_EQ(request.Prepare(kCgiRequest), 0);
        // Ends the request unsent, so its number must go back while other callers queue for the
        // channel.
        if (number % 7 == 0)
            return;
        {
            // The request holds the channel from Prepare until its result is waited for or
            // ignored, so commands reach the wire in the order of their numbers.
            const std::lock_guard lock(mutex);
            wire.push_back(std::to_string(number));
        }
        posted.notify_one();
        if (number % 5 == 0)
            return request.IgnoreResult();
        const int result = request.Result();
        ASSERT_TRUE(result == QIVCMDRET_CANCELLED || request.Reply() == std::to_string(number)) << number;
        answered += result == 0;
    };
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 8; ++caller) {
        callers.emplace_back([&, caller] {
            for (int i = 0; i < 300; ++i)
                call(caller * 1000 + i);
        });
    }
    // Joins the callers before the count is read, while the device still answers them. About 1650
    // of the 2400 calls ask for their result, and the 21 or so cancels can each end at most one
    // per caller, so more than 1000 must be answered.
    callers.clear();
    EXPECT_GT(answered, 1000);
}

} // namespace
