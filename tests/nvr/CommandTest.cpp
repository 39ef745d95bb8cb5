// CGI commands, the camera list, firmware and the clock.
#include "nvr/NvrTest.h"

#include <cstring>
#include <fstream>
#include <malloc.h>

using namespace Qiv;
using namespace Qiv::Test;

namespace {

// Logs in before each test and then plays both sides: the SDK is called through nvr, while scripts
// run in the recorder choose its answers and look at the requests it received. Request type 287
// carries a CGI command, 291 one for a camera, 288 a piece of firmware and 294 an upgrade by
// address.
class Commands : public CNvrTest {
protected:
    // A fatal failure here makes the framework skip the test's body, so the tests can rely on
    // being logged in.
    void SetUp() override { ASSERT_EQ(Login(), QIVCMDRET_OK); }

    // Returns the reply or the error as text, so that one comparison covers both. The buffer
    // starts full of question marks, so a reply without its terminator would show them.
    std::string CameraCgi(const std::string& command, int capacity = 2048)
    {
        std::string reply(capacity, '?');
        const int result = nvr->GetIPCCGIResult(2, command.c_str(), reply.data(), capacity, kLong);
        return result == QIVCMDRET_OK ? reply.c_str() : "failed: " + std::to_string(result);
    }
};

TEST_F(Commands, HundredsFromSeveralThreadsEachGetTheirOwnReply)
{
    // This one stays unanswered while the sequence bytes go round twice.
    recorder.Run("unanswered = {287}");
    // It has to outlast the 560 commands below, so it gets no ordinary time limit.
    auto slow = Start([&] { return Cgi("cmd=echo&n=slow", -1); });
    // The slow command must have arrived before the others may be answered, or it would be
    // answered along with them.
    recorder.Await("seen(287)");
    recorder.Run("unanswered = set(); cgi_delay = 0.004");

    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([this, thread] {
            for (int i = 0; i < 70; ++i) {
                const std::string name = Format("%d-%d", thread, i);
                // One command in three goes to a camera, so both kinds draw on the sequence bytes
                // at the same time.
                const std::string reply = i % 3 ? Cgi("cmd=echo&n=" + name) : CameraCgi("cmd=echo&n=" + name);
                EXPECT_EQ(reply, "<CGI_Result><result>0</result><n>" + name + "</n></CGI_Result>");
            }
        });
    }
    // Destroying the threads joins them, so all the other commands are done before the slow one
    // gets its answer.
    threads.clear();

    recorder.Run("on_cgi(seen(287)[0])");
    EXPECT_EQ(slow.get(), "<CGI_Result><result>0</result><n>slow</n></CGI_Result>");
    // However often the bytes come round, none below 36 is used.
    EXPECT_EQ(recorder.Run("min(r.key_byte for r in seen(287) + seen(291)), words(291, 2)"), "(36, '0 2')");
}

TEST_F(Commands, WhatDoesNotFitOrFailsIsReported)
{
    // A command needs room for its terminator: 1024 characters are refused here and 1023 pass
    // below.
    EXPECT_EQ(Cgi(std::string(1024, 'x')), "failed: 7");
    EXPECT_EQ(CameraCgi(std::string(2048, 'x')), "failed: 7");
    EXPECT_EQ(nvr->UpgradeByRemote(0, std::string(1025, 'x').c_str(), 0), QIVCMDRET_ARGS_ERROR);
    EXPECT_TRUE(Cgi(std::string(1023, 'x')).starts_with("<CGI_Result>"));
    // One request has arrived, and it has the first byte, 36. The refused commands were neither
    // sent nor did they use up a byte.
    EXPECT_EQ(recorder.Run("[(r.type, r.key_byte) for r in requests if r.type > 286]"), "(287, 36)");

    // One byte short of the smallest reply buffer that this call takes.
    char reply[1023];
    const int capacity = sizeof reply;
    EXPECT_EQ(nvr->GetCGIResult("cmd=x", reply, &capacity, kLong), QIVCMDRET_ARGS_ERROR);
    recorder.Run("cgi_reply = 'four'");
    // Four letters and the terminator fill a capacity of 5; with 4 the reply is refused, not cut.
    EXPECT_EQ(CameraCgi("cmd=x", 5), "four");
    EXPECT_EQ(CameraCgi("cmd=x", 4), "failed: 7");
    // The reply text still comes, but the status that the camera gives decides.
    recorder.Run("camera_cgi_status = 3");
    EXPECT_EQ(CameraCgi("cmd=x"), "failed: 1");

    recorder.Run("unanswered = {287}");
    EXPECT_EQ(Cgi("cmd=late", kShort), Format("failed: %d", QIVCMDRET_NOT_SENT));
    // Waits until the timed-out command is the last one received, since the reply below is made
    // from it.
    recorder.Await("b'late' in last(287).payload");
    // This answer comes after its command has given up. The next command must get its own reply
    // and not this one.
    recorder.Run("unanswered = set(); last(287).reply(1315, b'late')");
    EXPECT_EQ(Cgi("cmd=x"), "four");
}

TEST_F(Commands, TheCameraListIsCutToTheRoomGiven)
{
    recorder.Run("cameras = 5");
    QIVNVR_IpcNode nodes[2]{};
    // The count goes in as the room in the array and comes back as the number of nodes filled.
    int count = 2;
    ASSERT_EQ(nvr->GetIPCList(nodes, &count, kLong), QIVCMDRET_OK);
    EXPECT_EQ(count, 2);
    const QIVNVR_IpcNode& n = nodes[1];
    // Each number equals its field's position, so two fields that were swapped or read at a wrong
    // offset would show.
    EXPECT_EQ(Format("%s %c %c %u %d %s %u %d %d %d %d %u %u %u", n.field1, n.field2[7], n.field3[7], n.field4,
                     n.field5, n.field6, n.field7, n.field8, n.field9, n.field10, n.field11, n.field12, n.field13,
                     n.field14),
              "camera1 8 h 4 5 host1 7 8 9 10 11 12 13 14");

    recorder.Run("cameras = 0");
    ASSERT_EQ(nvr->GetIPCList(nodes, &count, kLong), QIVCMDRET_OK);
    EXPECT_EQ(count, 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer holds freed blocks back for a while, and the process's size then tells little.
constexpr bool kSizeTells = false;
extern "C" size_t __sanitizer_get_current_allocated_bytes();
// Counts what is allocated rather than what is resident, so memory that was freed but kept by the
// allocator does not count as growth.
long HeapKiB()
{
    return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
}
#else
constexpr bool kSizeTells = true;
long HeapKiB()
{
    // Large blocks are mapped on their own and are missing from the first figure, so both are
    // added.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
}
#endif

// In KiB, from the process's status: "VmRSS" now, "VmHWM" the most since ResetPeak.
long ResidentKiB(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon must follow the name at once, so that a longer name with the same beginning
        // does not match. The number is read past the blanks and ends at the unit.
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::atol(line.c_str() + field.size() + 1);
    }
    throw std::runtime_error("no " + std::string(field));
}

void ResetPeak()
{
    // On Linux, writing 5 here sets the peak back to the present resident size. The temporary
    // stream is closed at the end of the statement, so the reset is done on return.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// An unauthenticated recorder that claims every camera there may be and sends them without end.
TEST_F(Commands, ACameraListWithoutEndTakesNoMoreMemoryThanAnHonestOne)
{
    // What the nodes would take, 47 MB, stays while the list has no end, and comes through twice when it ends: once
    // kept, once to the caller.
    constexpr int kFlood = 200000;
    constexpr long kMostGrowthKiB = 16 * 1024;
    // Allocated and zeroed before anything is measured, so the caller's own array counts neither
    // as heap growth nor as newly resident pages.
    std::vector<QIVNVR_IpcNode> nodes(kFlood);

    const long heap = HeapKiB();
    // Announces a list that nobody asked for, with a count of 2^31 - 1 that the nodes sent never
    // reach.
    recorder.Run("c = of('control'); c.send(1318, ints(0, 2**31 - 1))");
    // The stand-in's send ends once the SDK has read its 47 MB: 16 s under the thread sanitizer, and more than twice
    // that on a busy machine.
    recorder.Run(Format("c.send_raw(c.frame(1319, camera_node(0)) * %d)", kFlood), 4 * kPatience);
    // A round trip after the flood, so that the heap is measured once the nodes have been read.
    Cgi("cmd=sync");
    const long kept = HeapKiB() - heap;
    std::printf("no end: %ld KiB more in use\n", kept);
    EXPECT_LT(kept, kMostGrowthKiB);

    // Now the list is asked for and ends, with two real cameras ahead of the flood.
    recorder.Run(Format("cameras = 2; announced_cameras = 2**31 - 1; flood = %d", kFlood));
    // The second round starts from what the first left behind, so memory that grows with each list
    // would show.
    for (const char* round : {"first list", "second list"}) {
        ResetPeak();
        const long before = ResidentKiB("VmRSS");
        int count = kFlood;
        ASSERT_EQ(nvr->GetIPCList(nodes.data(), &count, kLong), QIVCMDRET_OK);
        const long growth = ResidentKiB("VmHWM") - before;
        std::printf("%s: %d nodes kept, %ld KiB resident before, at most %ld KiB more\n", round, count, before, growth);
        // The two that came first are kept; a few thousand more fit.
        EXPECT_STREQ(nodes[1].field1, "camera1");
        // The lower bound keeps the limit from becoming too small for a real list; the upper one
        // proves that the flood was cut.
        EXPECT_GE(count, 4000);
        EXPECT_LT(count, kFlood);
        if (kSizeTells) {
            EXPECT_LT(growth, kMostGrowthKiB);
        }
    }

    // The same holds for a search: one real recording comes first, then the flood.
    recorder.Run("recordings = [(1, 0, 2, 3, 4, 5)]; clips[0] = Clip((0, 0), [('I', b'x')])");
    recorder.Run("announced_count = 2**31 - 1; flood = 200000");
    int found = 0;
    ASSERT_EQ(nvr->SearchRecordFiles(0, 1, 1, QIVNVR_RECORDTYPE{3}, &found, kLong), QIVCMDRET_OK);
    std::printf("%d recordings kept\n", found);
    EXPECT_GE(found, 10000);
    EXPECT_LT(found, kFlood);
    QIVNVR_RecordNode first{};
    ASSERT_EQ(nvr->GetRecordNodeInfo(0, &first), QIVCMDRET_OK);
    // The node kept first is the real one, so the surplus is dropped from the end.
    EXPECT_EQ(first.recordId, 1U);
}

TEST_F(Commands, FirmwareArrivesWithTheSameHash)
{
    const CTempDir folder;
    const std::string path = folder / "firmware.bin";
    // 1024 full pieces of 1024 bytes and a last one of 452.
    WriteFile(path, RandomBytes(1024 * 1024 + 452));
    ASSERT_EQ(nvr->FileUpgrade(path.c_str(), 8, 9), QIVCMDRET_OK);
    recorder.Await("len(firmware) == 1024 * 1024 + 452");
    EXPECT_EQ(recorder.Run("firmware_hash()"), RunCommand({"sha256sum", path}).substr(0, 64));
    // The last piece names the whole size, 1049028, its offset, 1048576, and its own length, 452,
    // between the two numbers given by the caller. Five words and 452 bytes make 472; the rest of
    // the payload must be zeros, not remains of the piece before.
    EXPECT_EQ(recorder.Run("words(288, 5), any(last(288).payload[472:])"), "('8 1049028 1048576 452 9', False)");

    // The last of these claims a size of 4096 and holds a few bytes.
    for (const std::string& unreadable :
         {folder / "missing", folder / "", std::string("/sys/kernel/mm/transparent_hugepage/enabled")})
        EXPECT_EQ(nvr->FileUpgrade(unreadable.c_str(), 0, 0), QIVCMDRET_FAILED) << unreadable;
    // A round trip, so that anything sent for the unreadable files would be counted below.
    Cgi("cmd=sync");
    EXPECT_EQ(recorder.RunForInt("len(seen(288))"), 1025);
}

TEST_F(Commands, AnUpgradesAnswerCompletesNoOtherCommand)
{
    const CTempDir folder;
    const std::string path = folder / "firmware.bin";
    WriteFile(path, RandomBytes(100));
    recorder.Run("unanswered = {287}");
    auto waiting = Start([&] { return Cgi("cmd=echo&n=mine"); });
    // The waiting command must hold its byte before the upgrades take theirs.
    recorder.Await("seen(287)");

    ASSERT_EQ(nvr->UpgradeByRemote(5, "http://host/firmware", 6), QIVCMDRET_OK);
    ASSERT_EQ(nvr->FileUpgrade(path.c_str(), 8, 9), QIVCMDRET_OK);
    recorder.Await("seen(294) and seen(288)");
    // These answers have the type that the waiting command expects and differ in their byte.
    // Matched by type alone, they would complete it with the wrong text.
    recorder.Run("[r.reply(1315, b'<CGI_Result><result>0</result><n>not mine</n></CGI_Result>'.ljust(1024, b'\\0'))"
                 " for r in seen(294) + seen(288)]");
    recorder.Run("on_cgi(seen(287)[0])");
    EXPECT_EQ(waiting.get(), "<CGI_Result><result>0</result><n>mine</n></CGI_Result>");
}

TEST_F(Commands, AnUploadHoldsOneByteThroughout)
{
    // Larger than the bytes that commands share, so that a byte for each chunk would come round.
    const CTempDir folder;
    const std::string path = folder / "firmware.bin";
    WriteFile(path, RandomBytes(300 * 1024));
    ASSERT_EQ(nvr->FileUpgrade(path.c_str(), 8, 9), QIVCMDRET_OK);
    recorder.Await("len(seen(288)) == 300");
    // All 300 pieces share one byte, so an upload takes no more of them than a single command.
    EXPECT_EQ(recorder.RunForInt("len(set(r.key_byte for r in seen(288)))"), 1);

    // A late echo of any chunk completes no command that came after the upload.
    recorder.Run("unanswered = {287}");
    auto waiting = Start([&] { return Cgi("cmd=echo&n=mine"); });
    recorder.Await("seen(287)");
    recorder.Run("[r.reply(1315, b'<CGI_Result><result>0</result><n>not mine</n></CGI_Result>'.ljust(1024, b'\\0'))"
                 " for r in seen(288)]");
    recorder.Run("on_cgi(seen(287)[0])");
    EXPECT_EQ(waiting.get(), "<CGI_Result><result>0</result><n>mine</n></CGI_Result>");
}

TEST_F(Commands, NothingGoesOutWithoutAByteOfItsOwn)
{
    // Keeps the number of requests received so far, so that the check below looks at what comes
    // after it.
    const int heard = HoldEveryByte();
    const CTempDir folder;
    const std::string path = folder / "firmware.bin";
    WriteFile(path, RandomBytes(100));
    EXPECT_EQ(nvr->UpgradeByRemote(5, "http://host/firmware", 6), QIVCMDRET_NO_ADAPTER);
    EXPECT_EQ(nvr->FileUpgrade(path.c_str(), 8, 9), QIVCMDRET_NO_ADAPTER);
    // The bytes must be given back first, or the command below would find none either.
    EndHolds();
    Cgi("cmd=sync");
    // Besides the keep-alives (276), which go out on the login's byte.
    EXPECT_EQ(recorder.Run(Format("[(r.type, r.key_byte) for r in requests[%d:] if r.type != 276]", heard)),
              "(287, 36)");
}

TEST_F(Commands, TheClockRoundTrips)
{
    // The numbers differ from field to field, so a mix-up shows in the command. The server's name
    // tests the escaping: the dot, hyphen and colon stay, while &, =, the blank and the two UTF-8
    // bytes of é are escaped, or the name would add an argument of its own.
    const NVRSystemTime time{
        1, "a-b.c:123&hour=9 é", 2, 3, -28800, 4, 5, 2024, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    ASSERT_EQ(nvr->SetSystemTime(&time, kLong), QIVCMDRET_OK);
    EXPECT_EQ(recorder.Run("text(last(287).payload)"),
              "cmd=setSystemTime&timeSource=1&ntpServer=a-b.c:123%26hour%3D9%20%C3%A9&dateFormat=2&timeFormat=3"
              "&timeZone=-28800&isDst=4&dst=5&year=2024&month=6&day=7&hour=8&min=9&sec=10&syncIPCTime=11&smon=12"
              "&swhich=13&sweek=14&shour=15&emon=16&ewhich=17&eweek=18&ehour=19");
    NVRSystemTime back{};
    ASSERT_EQ(nvr->GetSystemTime(&back, kLong), QIVCMDRET_OK);
    // Compares whole structures, so the unused end of the name must be zero as well.
    EXPECT_EQ(std::memcmp(&back, &time, sizeof time), 0) << back.ntpServer;

    int days = 0;
    EXPECT_EQ(nvr->GetRecordDays(2024, 2, &days, kLong), QIVCMDRET_OK);
    // The year and month come back as one number, 2024 * 100 + 2, which shows that both arguments
    // arrived.
    EXPECT_EQ(days, 202402);
}

TEST_F(Commands, ARefusalOrAnUnreadableReplyIsNoSuccess)
{
    // Values that no reply holds, to show what a failed call does to them: the time stays as it
    // was, while the days are set to 0.
    NVRSystemTime time{.year = 1999};
    int days = 5;
    // Not XML at all, a negative result beside a good-looking one, and a reply with no result.
    for (const char* reply : {"no XML", "<r><result>-3</result><recRet>1</recRet></r>", "<r><year>1</year></r>"}) {
        recorder.Run("cgi_reply = " + PyText(reply));
        EXPECT_EQ(nvr->GetSystemTime(&time, kLong), QIVCMDRET_FAILED) << reply;
        EXPECT_EQ(nvr->SetSystemTime(&time, kLong), QIVCMDRET_FAILED) << reply;
        EXPECT_EQ(nvr->GetRecordDays(2024, 2, &days, kLong), QIVCMDRET_FAILED) << reply;
        EXPECT_EQ(Format("%d %d", time.year, days), "1999 0");
    }

    recorder.Run("cgi_reply = '<r><result>0</result><day/><hour>7pm</hour></r>'");
    EXPECT_EQ(nvr->GetRecordDays(2024, 2, &days, kLong), QIVCMDRET_REPLY_UNREADABLE);
    EXPECT_EQ(nvr->GetSystemTime(&time, kLong), QIVCMDRET_OK);
    // An absent element gives -1, as for the year; an empty one gives 0, as for the day; and 7pm
    // is read as far as its digits go. The days were missing altogether, so that call fails and
    // leaves 0.
    EXPECT_EQ(Format("%d %d %d %d", days, time.year, time.day, time.hour), "0 -1 0 7");
}

} // namespace
