#include "LiveSoundJudge.h"

#include "Player.h"
#include "base/MediaRecord.h"
#include "base/Text.h"
#include "live/CFlvAudio.h"
#include "live/CFlvVideo.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <thread>

namespace Qiv::Test {
namespace {

// The encoder holds back the last frames of a stream: beeps this close to the end are not sent yet.
constexpr double kUnsentAtTheEndMs = 700;
// FFmpeg lays the first frames of a stream, and those after a gap in it, out of place: a beep in them is not judged.
constexpr double kDecoderStartMs = 2 * 128;
// A beep heard further than this from where it should be is taken for lost.
constexpr double kLostMs = 500;

} // namespace

LiveSoundVerdict JudgeLiveSound(const CameraStream& stream, double boundMs)
{
    // As the live server wires a player's tracks: the sound asks where the picture is, the picture where the sound
    // has come to, and the sound starts with the first picture sent.
    std::optional<Live::VideoPosition> picture;
    uint64_t soundEnd = 0;
    Bytes flv = Live::FlvHeader(false, true);
    std::vector<Tag> videoTags;
    Live::CFlvVideo video([&](ByteView tag) { videoTags.push_back(Tag::Parse(tag)); }, [&] { return soundEnd; });
    Live::CFlvAudio audio([&](ByteView tag) { flv.insert(flv.end(), tag.begin(), tag.end()); },
                          [&] { return picture; });
    video.Restart();
    audio.Restart();

    std::map<uint32_t, uint32_t> pictureTimes; // by number
    for (const CameraStream::Record& record : stream.records) {
        const MediaRecord parsed = MediaRecord::Parse(record.bytes).value();
        if (record.video) {
            const size_t before = videoTags.size();
            video.Put(parsed);
            if (videoTags.size() == before)
                continue;
            picture = video.Position();
            if (const Tag& tag = videoTags.back(); !tag.IsSequenceHeader())
                pictureTimes[PictureNumber(tag.Units().back())] = tag.time;
        } else if (picture) {
            audio.Put(parsed);
            soundEnd = audio.ReceivedEnd();
        }
    }

    return JudgeSentSound(stream, flv, pictureTimes, boundMs);
}

LiveSoundVerdict JudgeSentSound(const CameraStream& stream, ByteView soundFlv,
                                const std::map<uint32_t, uint32_t>& pictureTimes, double boundMs)
{
    std::vector<uint32_t> resumes; // where the sound begins, or goes on after a gap
    {
        static constexpr uint32_t kFrameMs = 128;
        constexpr size_t kFlvHeader = 13;
        uint32_t last = 0;
        for (size_t at = kFlvHeader; at + 11 <= soundFlv.size();) {
            const size_t size = soundFlv[at + 1] << 16 | soundFlv[at + 2] << 8 | soundFlv[at + 3];
            const Tag tag = Tag::Parse(soundFlv.subspan(at, 11 + size + 4));
            if (tag.type == Tag::kAudio && !tag.IsSequenceHeader()) {
                if (resumes.empty() || tag.time > last + kFrameMs)
                    resumes.push_back(tag.time);
                last = tag.time;
            }
            at += 11 + size + 4;
        }
    }
    CTempDir folder;
    WriteFile(folder / "sound.flv", soundFlv);
    const std::vector<double> heard = SoundOnsets(folder / "sound.flv");

    LiveSoundVerdict verdict;
    for (const CameraStream::Beep& beep : stream.beeps) {
        // The pictures' time line around it, of its session: a picture stamped a little late or early moves it not.
        std::vector<double> offsets;
        bool afterFirst = false;
        for (const auto& [number, time] : pictureTimes) {
            const CameraStream::Picture& shot = stream.pictures[number];
            if (shot.session != beep.session)
                continue;
            afterFirst = afterFirst || shot.at <= beep.at;
            if (std::abs(shot.at - beep.at) < kLostMs)
                offsets.push_back(time - shot.at);
        }
        std::optional<double> due;
        if (!offsets.empty()) {
            std::ranges::nth_element(offsets, offsets.begin() + offsets.size() / 2);
            due = beep.at + offsets[offsets.size() / 2];
        }
        if (!afterFirst || !due || beep.at + kUnsentAtTheEndMs > stream.soundEndsAt ||
            (!resumes.empty() && *due < resumes[0] + kDecoderStartMs) ||
            std::ranges::any_of(resumes, [&](uint32_t at) { return *due >= at && *due < at + kDecoderStartMs; }))
            continue;
        ++verdict.beeps;
        std::optional<double> off;
        for (const double onset : heard) {
            if (std::abs(onset - *due) < kLostMs && (!off || std::abs(onset - *due) < std::abs(*off)))
                off = onset - *due;
        }
        if (!off) {
            ++verdict.lost;
            verdict.lostNote += Format("the beep at %.1f ms (session %zu) is not heard; ", beep.at, beep.session);
            continue;
        }
        verdict.heard.emplace_back(beep.at, *off);
        if (std::abs(*off) > boundMs)
            ++verdict.off;
        if (verdict.worst.empty() || std::abs(*off) > std::abs(verdict.worstMs)) {
            verdict.worstMs = *off;
            verdict.worst = Format("the beep at %.1f ms (session %zu) is heard %+.1f ms from its picture", beep.at,
                                   beep.session, *off);
        }
    }
    return verdict;
}

DrawnVerdict JudgeDrawnCameras(uint64_t firstSeed, uint64_t count, double boundMs)
{
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 3, 2U, 6U);
    std::atomic<uint64_t> next = firstSeed;
    std::vector<std::future<DrawnVerdict>> judged;
    for (unsigned i = 0; i < workers; ++i) {
        judged.push_back(std::async(std::launch::async, [&] {
            DrawnVerdict part;
            for (uint64_t seed; (seed = next++) < firstSeed + count;) {
                const CameraShape shape = DrawCameraShape(seed);
                const LiveSoundVerdict verdict = JudgeLiveSound(MakeCameraStream(shape), boundMs);
                ++part.cameras;
                part.beeps += verdict.beeps;
                part.lost += verdict.lost;
                part.camerasOff += verdict.off > 0;
                part.farthestMs = std::max(part.farthestMs, std::abs(verdict.worstMs));
                if (!verdict.Holds())
                    part.report += Format("%s\n  %zu beeps, %zu not heard, %zu off; worst: %s %s\n",
                                          shape.Describe().c_str(), verdict.beeps, verdict.lost, verdict.off,
                                          verdict.worst.c_str(), verdict.lostNote.c_str());
            }
            return part;
        }));
    }
    DrawnVerdict all;
    for (auto& worker : judged) {
        const DrawnVerdict part = worker.get();
        all.cameras += part.cameras;
        all.beeps += part.beeps;
        all.lost += part.lost;
        all.camerasOff += part.camerasOff;
        all.farthestMs = std::max(all.farthestMs, part.farthestMs);
        all.report += part.report;
    }
    return all;
}

} // namespace Qiv::Test
