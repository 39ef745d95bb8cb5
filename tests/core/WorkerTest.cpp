// What cannot be provoked from outside the program: rare events, and the routines that nothing starts.
#include "base/Text.h"
#include "core/CSpareRoutines.h"
#include "core/FileHandleManager.h"
#include "core/Ports.h"
#include "platform/QKInputAudio.h"
#include "support/CScopedSetting.h"
#include "support/Files.h"
#include "support/StandInCamera.h"
#include "support/Wait.h"
#include "websocket/CWebSocket.h"

#include <gtest/gtest.h>

#include <set>

using namespace Qiv::Test;
using namespace std::chrono_literals;

namespace {

// A connection that keeps what is sent on it.
class CKeptPage : public CWebSocket {
public:
    CKeptPage() : CWebSocket(0) {}

    // Takes the place of sending on a socket: the payload is parsed and queued, and the tests read
    // it from there. The queue lets the worker's threads send while the test's thread reads.
    int SendFrameTimeOut(char* payload, long long length, int) override
    {
        m_sent.PostMsg(Qiv::CPageObject::Parse({payload, static_cast<size_t>(length)}));
        return SENDBUF_OK;
    }

    QivSdk::CMsgQue<Qiv::CPageObject> m_sent;
};

class Worker : public testing::Test {
protected:
    Worker() { m_worker.emplace(); }

    void Send(std::string text)
    {
        // DelegateMethod gets the address of a pointer to the worker, not the worker's own
        // address.
        void* context = &*m_worker;
        CCoreWorker::DelegateMethod(WEBSVR_MESSAGE, &m_page, text.data(), static_cast<int>(text.size() + 6), &context);
    }

    // Skips to the next message with this id, while the clock runs `step` ahead at each look.
    Qiv::CPageObject Until(int msgid, Qiv::Clock::duration step = 0s)
    {
        Qiv::CPageObject message;
        EXPECT_TRUE(WaitUntil([&] {
            Qiv::Clock::Advance(step);
            // PeekMsg removes what it returns, so messages with other ids are lost on the way.
            // Calls must therefore follow the order in which the messages arrive. If none matches,
            // the test is marked as failed but goes on with the last message seen.
            return m_page.m_sent.PeekMsg(message) && message.Int("msgid") == msgid;
        })) << msgid;
        return message;
    }

    // The messages that an event causes, as "msgid result operation".
    std::vector<std::string> Cause(int id, int length = 0)
    {
        // Clearing first keeps older messages out of the result. The queue is read straight after
        // Dispatch, so this sees just what the event has sent by the time that call returns.
        m_page.m_sent.ClearMsg();
        m_worker->Dispatch({id, length, {}});
        std::vector<std::string> messages;
        for (Qiv::CPageObject message; m_page.m_sent.PeekMsg(message);)
            messages.push_back(
                Qiv::Format("%d %d %d", message.Int("msgid"), message.Int("result"), message.Int("operation")));
        return messages;
    }

    // Returns once the events of the login have passed.
    void LogIn(CStandInCamera& camera)
    {
        Send(Qiv::Format(
            R"({"msgId":20001,"cmdObject":{"ip":"127.0.0.1","webPort":%d,"usr":"admin","pwd":"secret","connectType":1}})",
            camera.WebPort()));
        Until(50001);
        // The notification is sent once the login is answered. Its message, 60026, marks the point
        // after which a test can count messages without one from the login among them.
        camera.Run("notify(205, bytes(4))");
        Until(60026);
    }

    CSpareRoutines Spare() { return CSpareRoutines(*m_worker); }

    const CTempDir m_folder;
    // Both are put back once the worker has gone, as its threads read the settings.
    const CScopedSetting m_dataDir{"QIV_DATA_DIR", m_folder.Path().c_str()};
    // ALSA's null device stands in for the microphone, once a test writes this file. It gives silence.
    const CScopedSetting m_microphone{"ALSA_CONFIG_PATH", (m_folder / "alsa.conf").c_str()};
    // The page is declared before the worker and is thus destroyed after it, since the worker
    // sends to it through a pointer.
    CKeptPage m_page;
    std::optional<CCoreWorker> m_worker;
};

using Messages = std::vector<std::string>;

TEST_F(Worker, AnEventOfTheWrongLengthIsDropped)
{
    Send("{}");
    const std::pair<int, int> lengths[] = {{3, 8},  {5, 548}, {6, 292}, {7, 8},   {8, 88},   {11, 4},
                                           {12, 4}, {14, 88}, {16, 16}, {780, 4}, {1282, 4}, {1283, 32}};
    for (const auto& [id, length] : lengths) {
        // With its exact length an event sends one message, and with one byte less it sends none.
        // Event 3 is answered at 8 bytes and dropped at 7.
        EXPECT_EQ(Cause(id, length).size(), 1u) << id;
        EXPECT_EQ(Cause(id, length - 1), Messages{}) << id;
    }
    EXPECT_EQ(Cause(13, 1), Messages{"60013 0 0"});
    // An event with an unknown id sends nothing.
    EXPECT_EQ(Cause(5000), Messages{});

    m_worker->Dispatch({257, 0, {}});
    EXPECT_EQ(Until(60020).Int("ver"), 1);
}

TEST_F(Worker, AFullFileRestartsOnlyARunningRecording)
{
    CStandInCamera camera;
    LogIn(camera);
    Send(R"({"msgId":20007,"cmdObject":{"timeout":500}})"); // a recording needs the video open
    ASSERT_EQ(Until(50010).Int("result"), 0);

    Send(R"({"msgId":20017,"cmdObject":{"operation":1}})");
    ASSERT_EQ(Until(50023).Int("result"), 0);
    EXPECT_EQ(Cause(259), Messages{});
    // The restart shows as two messages, in this order: operation 0 for the end of the old
    // recording, then 1 for the start of the new one.
    EXPECT_EQ(Cause(256), (Messages{"50023 0 0", "50023 0 1"}));

    Send(R"({"msgId":20017})");
    Until(50023);
    // These events come after the recording has been stopped, and none of them may start it again
    // or send a message.
    for (const int late : {256, 258, 260})
        EXPECT_EQ(Cause(late), Messages{});
    // One file is from the first start and one from the restart. A third would mean that a late
    // event had begun another recording.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder / "127.0.0.1"), {}), 2);
}

TEST_F(Worker, TheHelloRoutinesGreetUntilTheWatchQuits)
{
    EXPECT_EQ(Spare().Hello(), 0);
    Send("{}");
    std::jthread hello([&] { Spare().HelloThread(); });
    Until(1000000);
    // A second greeting needs the clock to move on, so each look advances it by 10 seconds instead
    // of waiting.
    Until(1000000, 10s);

    // Atomic, as the watch's thread sets it while this one reads it.
    std::atomic<bool> ended = false;
    std::jthread watch([&] {
        Spare().CheckHelloThread();
        ended = true;
    });
    EXPECT_TRUE(WaitUntil([&] {
        m_worker->KeepAlive();
        Qiv::Clock::Advance(1s);
        // The loop ends once the watch has returned. The greeting thread must end by itself as
        // well: its lambda takes no stop token, so the join at the end of the test would otherwise
        // wait for good.
        return ended.load();
    }));
    EXPECT_NE(Qiv::AsText(ReadFile(m_folder / "IPCWARNING.log")).find("quit end"), std::string::npos);
}

TEST_F(Worker, TheOtherSpareThreadsReportAndEndWithTheQuit)
{
    Send("{}");
    std::jthread service([&] { Spare().ServiceCheckThread(); });
    std::jthread video([&] { Spare().GetVideoDataThread(); });
    std::jthread audio([&] { Spare().GetAudioDataThread(); });
    Until(1000005, 20ms);
    std::jthread upgrade([&] { Spare().FwUpgradeFakeNotifyThread(); });
    Until(50017, 10s);

    Send(R"({"msgId":20001,"cmdObject":{"serviceType":2,"timeout":1}})");
    Until(50001);
    Spare().TellWebToConnectServiceAgain();
    Until(1000006);
    // The four threads run until the worker quits, and their jthreads are joined when this test
    // returns. Without the quit before that, the test would hang.
    m_worker->Quit();
}

TEST_F(Worker, TheSpareRoutinesReachThePageAndTheCamera)
{
    CStandInCamera camera;
    LogIn(camera);
    const std::pair<int, std::function<int()>> messages[] = {
        {60001, [&] { return Spare().EventRecordOpen(); }},
        {50004, [&] { return Spare().ResponseCmdAudio(4); }},
        {50022, [&] { return Spare().ResponseCmdOpenRecordPath(22); }}};
    for (const auto& [msgid, send] : messages) {
        send();
        const Qiv::CPageObject message = Until(msgid);
        EXPECT_EQ(message.Text("ver"), "1");
        // The codes passed in match the last two digits of the message ids: 4 goes with 50004 and
        // 22 with 50022. The event 60001 has the result 0.
        EXPECT_EQ(message.Int("result"), msgid < 60000 ? msgid % 100 : 0);
    }

    // The file must exist before the next message opens the microphone, which then reads from the
    // null device.
    WriteFile(m_folder / "alsa.conf", Qiv::AsBytes("pcm.default { type null }"));
    Send(R"({"msgId":20004,"cmdObject":{"operation":1,"timeout":3000}})");
    ASSERT_EQ(Until(50005).Int("result"), 0);
    QKInputAudio::shareInstance().ReleaseAudio();
    const unsigned char block[] = {'p', 'c', 'm', '!'};
    // Without a worker as its context the block goes nowhere. The camera must therefore receive it
    // once, from the second call, and not twice.
    CSpareRoutines::RecvTalkData(0, block, sizeof block, nullptr);
    CSpareRoutines::RecvTalkData(0, block, sizeof block, &*m_worker);
    camera.Await("talk.count(b'pcm!') == 1");
}

TEST_F(Worker, TheSpareFileRoutinesReadTheRecordFolderFileAndMakeFolders)
{
    FileHandleManager().testApp();
    EXPECT_EQ(CSpareRoutines::GetConfigPath(), L"/home/developer/Videos");
    const std::wstring folder = FileHandleManager::getWCharFromString(m_folder / "vidéo/new").value();
    // The result is false on success and true on failure. This call makes both missing levels, and
    // the last one in this test is expected to fail.
    EXPECT_FALSE(CSpareRoutines::CreateDir(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(m_folder / "vidéo/new"));
    EXPECT_TRUE(CSpareRoutines::CreateDir((folder + L"/../../defaultpath.text/below").c_str()));
}

TEST_F(Worker, ARecordPathFileThatIsNoTextMeansTheDefault)
{
    FileHandleManager file;
    file.setDocumentPath(m_folder / "new/path.text");
    // The folder "new" does not exist yet, so the write has to make it.
    EXPECT_TRUE(file.WriteDocumentContent("/vidéo"));
    EXPECT_EQ(file.ReadDocumentContent(), "/vidéo");
    // A lone e9 byte is not valid UTF-8. The read then falls back to the folder that holds the
    // file.
    WriteFile(file.DocumentPath(), Qiv::AsBytes("/vid\xe9o"));
    EXPECT_EQ(file.ReadDocumentContent(), m_folder / "new");
}

TEST(Spare, FindsTheFirstIdrSlice)
{
    // The length is passed because the data contains zero bytes. The result is the offset of the
    // three-byte start code: 0x67 is a parameter set and is passed over, and 0x65 is an IDR slice.
    // Its start code has four bytes from offset 5, so the answer is 6.
    EXPECT_EQ(CSpareRoutines::GetIDROffset("\0\0\1\x67x\0\0\0\1\x65x", 11), 6);
    // 0x41 is a slice but no IDR slice. The start code at 6 ends the data with no type byte behind
    // it, and its offset is the result.
    EXPECT_EQ(CSpareRoutines::GetIDROffset("\0\0\1\x41xx\0\0\1", 9), 6);
    EXPECT_EQ(CSpareRoutines::GetIDROffset("ab", 2), 0);
}

TEST(Ports, ThePagesPortIsNeverOneThatBrowsersRefuse)
{
    std::set<int> drawn;
    // The range 6024 to 11023 has 5000 ports. If drawn evenly, 20,000 draws leave out about one
    // port in fifty, so more than 4000 different ones is a loose bound.
    for (int i = 0; i < 20000; ++i)
        drawn.insert(GenPort());
    EXPECT_GT(drawn.size(), 4000u);
    EXPECT_GE(*drawn.begin(), 6024);
    EXPECT_LE(*drawn.rbegin(), 11023);
    // These ports lie inside the range, so they are absent because the draw avoids them and not
    // because it cannot reach them.
    for (const int refused : {6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080})
        EXPECT_FALSE(drawn.contains(refused));
}

} // namespace
