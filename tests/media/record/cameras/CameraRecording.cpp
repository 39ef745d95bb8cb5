#include "media/record/cameras/CameraRecording.h"

#include "base/CStreamBuff.h"
#include "media/record/CRecord.h"
#include "media/record/CRecordPump.h"
#include "support/Sound.h"

#include <atomic>
#include <random>
#include <sstream>
#include <thread>

namespace Qiv::Test {
namespace {

constexpr int kVideoRingBytes = 0x300000;
constexpr int kVideoRingFrames = 120;
constexpr int kAudioRingBytes = 0x20000;
constexpr int kAudioRingFrames = 200;
constexpr double kAviMs = 20;
constexpr double kMp4Ms = 5;
constexpr double kMp4CoarseMs = 20;
constexpr double kSeamMs = 40; // What a new clock leaves between two pictures.
constexpr double kAviPictureMs = 1000.0 / 30;
constexpr double kDecoderStartMs = 2 * 128;
constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kRecordRoom = 256; // What a ring keeps beside each record.

Clock::time_point At(Clock::time_point base, double ms)
{
    return base + std::chrono::microseconds(static_cast<int64_t>(ms * 1000));
}

void Put(CStreamBuff& ring, ByteView record, bool key, Clock::time_point came)
{
    ring.WaitPutFrame({}, record, key ? 1 : 0, Media::ArrivalMark(came), {}, Clock::now() + kPatience);
}

} // namespace

CameraFile RecordCamera(const SoundCamera& camera, const Clip& clip, QIVRECORDTYPE type, Feed feed,
                        const std::string& path)
{
    static std::atomic<int> recordings = 0;
    const std::string name = "camera" + std::to_string(recordings++);
    // Rings that hold the whole camera, for a backlog.
    int videoBytes = kVideoRingBytes, videoFrames = kVideoRingFrames;
    int audioBytes = kAudioRingBytes, audioFrames = kAudioRingFrames;
    std::vector<Bytes> records;
    for (const CameraFrame& frame : camera.frames)
        records.push_back(camera.Record(frame, clip));
    if (feed == Feed::FromABacklog) {
        for (size_t i = 0; i < records.size(); ++i) {
            const bool audioFrame = camera.frames[i].audio;
            (audioFrame ? audioBytes : videoBytes) += static_cast<int>(records[i].size()) + kRecordRoom;
            ++(audioFrame ? audioFrames : videoFrames);
        }
    }
    CStreamBuff video(name + "video", CStreamBuff::kBlocking, videoBytes, videoFrames);
    CStreamBuff audio(name + "audio", CStreamBuff::kBlocking, audioBytes, audioFrames);
    {
        CRecord record;
        record.Init((name + "video").c_str(), videoBytes, videoFrames, (name + "audio").c_str(), audioBytes,
                    audioFrames, nullptr, nullptr, 15);
        record.SetRecordAudio(QIV_TRUE);
        // On a whole ms, so that each frame comes on the same ms of the recorder's clock in every run.
        const Clock::time_point base{std::chrono::ceil<std::chrono::milliseconds>(Clock::now().time_since_epoch())};
        if (feed == Feed::FromABacklog) {
            // The reader is on the rings from Init: the recorder finds them full when it starts.
            if (!camera.frames.empty())
                Clock::Advance(At(base, camera.frames.back().arrival + 1000) - Clock::now());
            for (size_t i = 0; i < records.size(); ++i) {
                const CameraFrame& frame = camera.frames[i];
                Put(frame.audio ? audio : video, records[i], camera.IsKey(frame, clip), At(base, frame.arrival));
            }
            if (record.StartRecord(type, path.c_str()) != 0)
                return {};
        } else {
            if (record.StartRecord(type, path.c_str()) != 0)
                return {};
            std::mt19937_64 random(camera.seed);
            std::uniform_int_distribution<int> pause(0, 3000);
            for (size_t i = 0; i < records.size(); ++i) {
                const CameraFrame& frame = camera.frames[i];
                const Clock::time_point came = At(base, frame.arrival);
                if (came > Clock::now())
                    Clock::Advance(came - Clock::now());
                // The recorder takes what came before the next frame comes, as it does when it keeps up; jostled, it
                // may or may not have.
                std::this_thread::sleep_for(std::chrono::microseconds(feed == Feed::Jostled ? pause(random) : 50));
                Put(frame.audio ? audio : video, records[i], camera.IsKey(frame, clip), came);
            }
        }
        record.StopRecord();
    }
    CameraFile file{.shown = PictureTimes(path)};
    // A file of a camera that sent no sound may have no sound track: then nothing is heard.
    try {
        file.heard = SoundOnsets(path);
    } catch (const std::exception&) {
    }
    return file;
}

CameraVerdict Judge(const SoundCamera& camera, const CameraFile& file, QIVRECORDTYPE type)
{
    CameraVerdict verdict;
    // A decoder makes the first AAC frames of a file without the ones before them: a beep there is not judged.
    verdict.beeps = JudgeBeeps(camera, file.shown, file.heard, 0, type == QIVRECORDTYPE_MP4 ? kDecoderStartMs : 0);
    verdict.allowedMs = type == QIVRECORDTYPE_AVI ? kAviMs : camera.StampsToTheMs() ? kMp4Ms : kMp4CoarseMs;
    verdict.longestShown = LongestShown(file.shown);
    verdict.allowedShown =
        std::max(camera.LongestPictureGap(), kSeamMs) + (type == QIVRECORDTYPE_AVI ? kAviPictureMs + 1 : 1);
    verdict.passed = verdict.beeps.lost == 0 && verdict.beeps.farthest <= verdict.allowedMs &&
                     verdict.longestShown <= verdict.allowedShown && file.shown.size() == camera.Pictures().size();
    return verdict;
}

std::string CameraVerdict::Describe() const
{
    std::ostringstream text;
    text << beeps.due << " beeps, " << beeps.lost << " lost, farthest " << beeps.farthest << " ms (allowed "
         << allowedMs << ")";
    if (!beeps.worst.empty())
        text << ": " << beeps.worst;
    text << "; a picture shown for " << longestShown << " ms at the most (allowed " << allowedShown << ")";
    return text.str();
}

} // namespace Qiv::Test
