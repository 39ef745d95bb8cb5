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
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <random>
#include <thread>

namespace Qiv::Test {
namespace {

// The encoder holds back the last frames of a stream: beeps this close to the end are not sent yet.
constexpr double kUnsentAtTheEndMs = 700;
// FFmpeg lays the first frames of a stream, and those after a gap in it, out of place: a beep in them is not judged.
constexpr double kDecoderStartMs = 2 * 128;
// A beep heard further than this from where it should be is taken for lost.
constexpr double kLostMs = 500;
// The longest gap in the sound that the judge hears as it is.
constexpr uint32_t kLongestGapHeardMs = 10'000;

} // namespace

LiveTracksSent SendThroughLiveTracks(const CameraStream& stream, double audioLateMs, uint64_t seed)
{
    LiveTracksSent sent;
    Live::CArrivals arrivals;
    Live::CVideoPositions pictures;
    uint64_t soundEnd = 0;
    Live::CFlvAudio* audio = nullptr;
    sent.soundFlv = Live::FlvHeader(false, true);
    std::vector<Tag> videoTags;
    // The blocks that the audio track has yet to take, with when it takes them.
    struct Waiting {
        double takenAt;
        Live::Arrival arrival;
        MediaRecord record;
    };
    std::deque<Waiting> waiting;
    const auto takeSound = [&](const auto& due) {
        for (; !waiting.empty() && due(waiting.front()); waiting.pop_front()) {
            audio->Put(waiting.front().record, waiting.front().arrival);
            soundEnd = audio->ReceivedEnd();
        }
    };
    // A picture on a new clock waits for the sound that came before it.
    Live::CFlvVideo video([&](ByteView tag) { videoTags.push_back(Tag::Parse(tag)); },
                          [&](const Live::Arrival& picture) {
                              takeSound([&](const Waiting& block) { return block.arrival.sounds <= picture.sounds; });
                              return soundEnd;
                          });
    Live::CFlvAudio audioTrack(
        [&](ByteView tag) {
            sent.soundFlv.insert(sent.soundFlv.end(), tag.begin(), tag.end());
            if (const Tag parsed = Tag::Parse(tag); !parsed.IsSequenceHeader())
                sent.soundTimes.push_back(parsed.time);
        },
        [&] { return pictures; });
    audio = &audioTrack;
    video.Restart();
    audio->Restart();

    std::mt19937_64 random(seed);
    double lastTaken = 0;
    const auto takeSoundUntil = [&](double until) {
        takeSound([&](const Waiting& block) { return block.takenAt <= until; });
    };
    for (const CameraStream::Record& record : stream.records) {
        const MediaRecord parsed = MediaRecord::Parse(record.bytes).value();
        const Live::Arrival arrival = arrivals.Note(parsed.header, static_cast<int64_t>(record.at * 1000));
        takeSoundUntil(record.at);
        if (record.video) {
            const size_t before = videoTags.size();
            video.Put(parsed, arrival);
            if (videoTags.size() == before)
                continue;
            pictures.Note(video.Position());
            if (const Tag& tag = videoTags.back(); !tag.IsSequenceHeader())
                sent.pictureTimes[PictureNumber(tag.Units().back())] = tag.time;
        } else if (pictures.Latest()) {
            // Sound that came before the first picture was sent is not the player's.
            const double late = std::uniform_real_distribution<double>(0, audioLateMs)(random);
            lastTaken = std::max(lastTaken, record.at + late);
            waiting.push_back({lastTaken, arrival, parsed});
            takeSoundUntil(record.at);
        }
    }
    takeSoundUntil(std::numeric_limits<double>::infinity());
    return sent;
}

LiveSoundVerdict JudgeLiveSound(const CameraStream& stream, double boundMs)
{
    const LiveTracksSent sent = SendThroughLiveTracks(stream);
    return JudgeSentSound(stream, sent.soundFlv, sent.pictureTimes, boundMs);
}

LiveSoundVerdict JudgeSentSound(const CameraStream& stream, ByteView soundFlv,
                                const std::map<uint32_t, uint32_t>& pictureTimes, double boundMs)
{
    std::vector<uint32_t> resumes; // where the sound begins, or goes on after a gap
    // FFmpeg lays a gap out as silence, and one of hours, where the camera's clock was set forward, would take
    // gigabytes. It hears a copy whose gaps are cut short, and what it hears moves back by what was cut before it.
    Bytes cutShort(soundFlv.begin(), soundFlv.end());
    std::vector<std::pair<double, uint32_t>> cuts; // from a time heard on, how much was cut before it
    {
        static constexpr uint32_t kFrameMs = 128;
        constexpr size_t kFlvHeader = 13;
        uint32_t last = 0;
        uint32_t cut = 0;
        for (size_t at = kFlvHeader; at + 11 <= soundFlv.size();) {
            const size_t size = soundFlv[at + 1] << 16 | soundFlv[at + 2] << 8 | soundFlv[at + 3];
            const Tag tag = Tag::Parse(soundFlv.subspan(at, 11 + size + 4));
            if (tag.type == Tag::kAudio && !tag.IsSequenceHeader()) {
                if (resumes.empty() || tag.time > last + kFrameMs)
                    resumes.push_back(tag.time);
                if (resumes.size() > 1 && tag.time > last + kLongestGapHeardMs) {
                    cut += tag.time - last - kLongestGapHeardMs;
                    cuts.emplace_back(tag.time - cut, cut);
                }
                last = tag.time;
                const uint32_t heardAt = tag.time - cut;
                cutShort[at + 4] = static_cast<uint8_t>(heardAt >> 16);
                cutShort[at + 5] = static_cast<uint8_t>(heardAt >> 8);
                cutShort[at + 6] = static_cast<uint8_t>(heardAt);
                cutShort[at + 7] = static_cast<uint8_t>(heardAt >> 24);
            }
            at += 11 + size + 4;
        }
    }
    CTempDir folder;
    WriteFile(folder / "sound.flv", cutShort);
    std::vector<double> heard = SoundOnsets(folder / "sound.flv");
    for (double& onset : heard) {
        const auto after = std::ranges::upper_bound(cuts, onset, {}, &std::pair<double, uint32_t>::first);
        if (after != cuts.begin())
            onset += std::prev(after)->second;
    }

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
