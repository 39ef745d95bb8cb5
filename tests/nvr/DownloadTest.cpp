// Searching and downloading the recorder's recordings.
#include "media/Judges.h"
#include "nvr/NvrTest.h"
#include "support/CFileSizeLimit.h"

using namespace Qiv;
using namespace Qiv::Test;

namespace {

// The start's date, the start and end times, the camera in two digits and the type. The times are
// UTC: 1704448800 is 10:00:00 on 5 January 2024. The second recording runs past midnight and keeps
// the day on which it began.
constexpr const char* kNames[] = {"20240105_100000_103000_03_0.mp4", "20240105_235950_000010_01_2.mp4",
                                  "20240106_120000_120001_03_1.mp4"};

// Sets up three recordings, logs in and searches, so that each test starts with their nodes and a
// folder to write to. A job runs in the background and tells of its progress by events, which the
// helpers read in order.
class Download : public CNvrTest {
protected:
    void SetUp() override
    {
        recorder.SetClip(1, clip);
        // The last number of a recording is its count of frames: 20, 15 and 7. Both cameras send
        // the same clip, so any file can be compared with the start of that clip.
        recorder.Run("clips[3] = clips[1]; recordings = [(11, 3, 1704448800, 1704450600, 0, 20), "
                     "(12, 1, 1704499190, 1704499210, 2, 15), (13, 3, 1704542400, 1704542401, 1, 7)]");
        ASSERT_EQ(Login(), QIVCMDRET_OK);
        int count = 0;
        ASSERT_EQ(nvr->SearchRecordFiles(1LL << 33, 2, 0b1010, QIVNVR_RECORDTYPE{3}, &count, kLong), QIVCMDRET_OK);
        ASSERT_EQ(count, 3);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(nvr->GetRecordNodeInfo(i, &nodes[i]), QIVCMDRET_OK);
        EXPECT_EQ(nvr->DownLoadRecord(nodes, 3), QIVCMDRET_NO_ADAPTER) << "there is no path yet";
        nvr->SetDownLoadPath((folder / "").c_str());
    }

    QIVNVR_DownloadProgress NextReport()
    {
        const QIVNVR_EvetData event = NextEvent(100);
        return CByteReader(AsBytes(event.data, event.length)).Record<QIVNVR_DownloadProgress>();
    }

    // The next final reports, each as the file's index and its percentage.
    std::string Outcomes(int count)
    {
        std::string outcomes;
        while (count > 0) {
            // Reports below 100 are progress and are dropped. 100 ends a file that is complete,
            // 101 one that failed.
            if (const auto [percent, index] = NextReport(); percent >= 100) {
                outcomes += Format("%d:%g ", index, percent);
                --count;
            }
        }
        return outcomes;
    }

    // The index is the recording's place in the search, which need not be its place in the job.
    void ExpectFile(int index, int pictures)
    {
        EXPECT_EQ(PictureHashes(folder / kNames[index]),
                  std::vector(clip.hashes.begin(), clip.hashes.begin() + pictures));
    }

    const CTempDir folder;
    const Clip clip = MakeClip({.width = 176, .height = 144, .frames = 20});
    QIVNVR_RecordNode nodes[3]{};
};

TEST_F(Download, ThreeRecordingsBecomeFilesWithTheirNames)
{
    // The times are sent as 64 bits with the low word first: 1 << 33 becomes 0 2, and 2 becomes 2
    // 0. The camera mask 0b1010 is the 10.
    EXPECT_EQ(recorder.Run("words(263)"), "0 2 2 0 10 3");
    // A file already there under that name must be replaced.
    WriteFile(folder / kNames[0], AsBytes("an older file"));
    // Sizes that are wrong must not upset the outcome: neither a division by 0 nor an early 100
    // may come of them.
    nodes[1].fileSize = 0;
    nodes[2].fileSize = 1;
    ASSERT_EQ(nvr->DownLoadRecord(nodes, 3), QIVCMDRET_OK);
    recorder.Await("len(seen(290)) == 3 and not of('download').is_open");
    EXPECT_EQ(Outcomes(3), "0:100 1:100 2:100 ");
    ExpectFile(0, 20);
    ExpectFile(1, 15);
    ExpectFile(2, 7);
    EXPECT_EQ(Probe(folder / kNames[1], "a", "stream=codec_name"), "aac");
    // The last request holds the third recording's start and end, then its camera, id and type.
    EXPECT_EQ(recorder.Run("words(290)"), "71002 1704542400 1704542401 3 13 1");

    EXPECT_EQ(nvr->DownLoadRecord(nodes + 2, 1), QIVCMDRET_OK);
    // Reports count from the start of the array passed in, so the third recording is file 0 of
    // this job.
    EXPECT_EQ(Outcomes(1), "0:100 ");
}

TEST_F(Download, EachFailureIsReportedForItsOwnFile)
{
    // The connection of recording 12 ends after 4 frames. That file fails but keeps its 4
    // pictures, and the job goes on to the next.
    recorder.Run("cut_downloads = {12: 4}");
    ASSERT_EQ(nvr->DownLoadRecord(nodes, 3), QIVCMDRET_OK);
    EXPECT_EQ(Outcomes(3), "0:100 1:101 2:100 ");
    ExpectFile(1, 4);
    recorder.Run("cut_downloads = {}");

    // A file that cannot be opened is reported at its start and at its end.
    nvr->SetDownLoadPath((folder / "missing/").c_str());
    ASSERT_EQ(nvr->DownLoadRecord(nodes, 2), QIVCMDRET_OK);
    EXPECT_EQ(Outcomes(4), "0:101 0:101 1:101 1:101 ");

    nvr->SetDownLoadPath((folder / "").c_str());
    {
        // The clip needs more than 2000 bytes, so the writing fails midway.
        const CFileSizeLimit fullDisk(2000);
        ASSERT_EQ(nvr->DownLoadRecord(nodes, 1), QIVCMDRET_OK);
        EXPECT_EQ(Outcomes(1), "0:101 ");
    }

    recorder.Run("recordings[2] = (*recordings[2][:5], 0)");
    ASSERT_EQ(nvr->DownLoadRecord(nodes + 2, 1), QIVCMDRET_OK);
    EXPECT_EQ(Outcomes(1), "0:101 ") << "it has no frames";

    recorder.Run("stop_listening()");
    // The second job shows that a failed one leaves the way free for another.
    for (int job = 0; job < 2; ++job) {
        ASSERT_EQ(nvr->DownLoadRecord(nodes, 2), QIVCMDRET_OK);
        EXPECT_EQ(Outcomes(2), "0:101 1:101 ");
    }
}

TEST_F(Download, ARunningJobRefusesOthersUntilItIsCancelled)
{
    recorder.Run("stalled_downloads = {12: 10}");
    ASSERT_EQ(nvr->DownLoadRecord(nodes, 3), QIVCMDRET_OK);
    EXPECT_EQ(Outcomes(1), "0:100 ");
    // The second file is now under way and stuck, so the job is certain to be running when the
    // calls below are refused.
    recorder.Await("stalls");

    const QIVNVR_RecordNodeEx byMac{};
    // The two calls refuse with different codes.
    EXPECT_EQ(nvr->DownLoadRecord(nodes, 1), QIVCMDRET_NO_ADAPTER);
    EXPECT_EQ(nvr->DownLoadRecordByMac(&byMac, 1, "00626E000001"), QIVCMDRET_FAILED);
    recorder.Run("of('download').send(1322, media('E', 1, b''))");
    EXPECT_EQ(Outcomes(2), "1:100 2:100 ") << "the end frame ends a file whose connection stays open";
    ExpectFile(1, 10);
    ExpectFile(2, 7);

    // Cancelling when no job runs is no error.
    EXPECT_EQ(nvr->DownLoadCancel(), QIVCMDRET_OK);
    ASSERT_EQ(nvr->DownLoadRecord(nodes + 1, 2), QIVCMDRET_OK);
    // Waits until the file is more than half there. It stalls after 10 of its 15 frames, so it
    // cannot finish before the cancel.
    while (NextReport().percent < 50) {
    }
    EXPECT_EQ(nvr->DownLoadCancel(), QIVCMDRET_OK);
    recorder.Await("not any(c.is_open for c in connections if c.role == 'download')");
    // What had arrived before the cancel stays as a file that can be decoded.
    EXPECT_FALSE(PictureHashes(folder / kNames[1]).empty());
    ASSERT_EQ(nvr->DownLoadRecord(nodes + 2, 1), QIVCMDRET_OK);
    // A cancelled job gives no final report; one would have been read here first.
    EXPECT_EQ(Outcomes(1), "0:100 ");
    ExpectFile(2, 7);

    ASSERT_EQ(nvr->DownLoadRecord(nodes + 1, 2), QIVCMDRET_OK);
    nvr->Logout();
    // Logging out, unlike cancelling, reports each file that was not finished as failed.
    EXPECT_EQ(Outcomes(2), "0:101 1:101 ");
    EXPECT_EQ(nvr->DownLoadRecord(nodes, 1), QIVCMDRET_NO_ADAPTER);
}

TEST_F(Download, ARecorderThatFallsSilentFailsTheFile)
{
    recorder.Run("stalled_downloads = {11: 10}");
    ASSERT_EQ(nvr->DownLoadRecord(nodes, 1), QIVCMDRET_OK);
    // The silence has to fall in the middle of the file, which stalls after 10 of its 20 frames.
    while (NextReport().percent < 40) {
    }
    recorder.Run("silent = True");
    EXPECT_EQ(RunOutOfTime(Start([&] { return Outcomes(1); })), "0:101 ");
}

TEST_F(Download, ASearchCountsTheNodesThatCame)
{
    int count = 0;
    QIVNVR_RecordNode node{};
    // Three nodes are sent. An announced count above that gives 3, a smaller one cuts the list to
    // 2, and a negative one gives none.
    for (const auto& [announced, expected] : {std::pair{INT32_MAX, 3}, {2, 2}, {-1, 0}}) {
        recorder.Run(Format("announced_count = %d", announced));
        ASSERT_EQ(nvr->SearchRecordFiles(0, 1, 1, {}, &count, kLong), QIVCMDRET_OK);
        EXPECT_EQ(count, expected);
        // The index just past the last node is refused.
        EXPECT_EQ(nvr->GetRecordNodeInfo(expected, &node), QIVCMDRET_ARGS_ERROR);
    }

    recorder.Run("announced_count = None");
    ASSERT_EQ(nvr->SearchRecordFilesByMac(0, 1, 1, {}, "00626E000001", &count, kLong), QIVCMDRET_OK);
    QIVNVR_RecordNodeEx found{};
    ASSERT_EQ(nvr->GetRecordNodeInfoByMac(count - 1, &found), QIVCMDRET_OK);
    EXPECT_EQ(Format("%u %d %s %zu", found.field2, found.field3, found.mac, strlen(found.text)),
              "1704542401 1 00626E000001 127");
    // Nodes found by MAC are kept apart: the plain list, left empty by the last round above, stays
    // empty.
    EXPECT_EQ(nvr->GetRecordNodeInfo(0, &node), QIVCMDRET_ARGS_ERROR);
}

} // namespace
