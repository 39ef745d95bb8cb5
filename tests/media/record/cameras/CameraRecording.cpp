#include "media/record/cameras/CameraRecording.h"

#include "base/CStreamBuff.h"
#include "media/record/CRecord.h"
#include "media/record/CRecordPump.h"
#include "support/Sound.h"

#include <atomic>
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
    CStreamBuff video(name + "video", CStreamBuff::kBlocking, kVideoRingBytes, kVideoRingFrames);
    CStreamBuff audio(name + "audio", CStreamBuff::kBlocking, kAudioRingBytes, kAudioRingFrames);
    {
        CRecord record;
        record.Init((name + "video").c_str(), kVideoRingBytes, kVideoRingFrames, (name + "audio").c_str(),
                    kAudioRingBytes, kAudioRingFrames, nullptr, nullptr, 15);
        record.SetRecordAudio(QIV_TRUE);
        if (record.StartRecord(type, path.c_str()) != 0)
            return {};
        const Clock::time_point base = Clock::now();
        if (feed == Feed::FromABacklog && !camera.frames.empty())
            Clock::Advance(At(base, camera.frames.back().arrival + 1000) - Clock::now());
        for (const CameraFrame& frame : camera.frames) {
            const Clock::time_point came = At(base, frame.arrival);
            if (feed == Feed::AsItComes) {
                if (came > Clock::now())
                    Clock::Advance(came - Clock::now());
                // The recorder takes what came before the next frame comes, as it does when it keeps up.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            Put(frame.audio ? audio : video, camera.Record(frame, clip), camera.IsKey(frame, clip), came);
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
