// The live server's sound against its pictures in real time, where the audio thread learns which picture a block
// came beside from the video thread: judged beep by beep by the true time at which the camera heard it.
#include "DrawnCamera.h"
#include "Interposed.h"
#include "LiveSoundJudge.h"
#include "Player.h"
#include "base/CByteWriter.h"
#include "base/Clock.h"
#include "live/CLiveCenter.h"
#include "live/Flv.h"
#include "qiv/live.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace Qiv::Test {
namespace {

constexpr int kPort = 23142;

// What a player is sent of a camera's records, put in real time. Marked as scheduled, each record is noted as having
// come when the camera sent it, however late this thread puts it on a busy machine.
LiveTracksSent SendThroughTheServer(const CameraStream& stream, bool markedAsScheduled = false)
{
    CLiveCenter* center = qiv_create_LIVE_instance();
    EXPECT_EQ(qiv_start_LIVE_service(center), 0);
    CPlayer player(kPort);
    player.Play("/live/mystream.flv");
    std::jthread camera([&](const std::stop_token& stop) {
        const auto start = std::chrono::steady_clock::now();
        const auto startUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        for (const CameraStream::Record& record : stream.records) {
            if (stop.stop_requested())
                return;
            const auto atUs = static_cast<int64_t>(record.at * 1000);
            std::this_thread::sleep_until(start + std::chrono::microseconds(atUs));
            const auto* header = reinterpret_cast<const QIVDEC_DATA*>(record.bytes.data());
            if (markedAsScheduled)
                center->PutMedia(*header, ByteView(record.bytes).subspan(sizeof *header), startUs + atUs);
            else
                qiv_put_LIVE_media(center, header, static_cast<int>(record.bytes.size()));
        }
    });
    LiveTracksSent sent;
    sent.soundFlv = Live::FlvHeader(false, true);
    const auto lastPicture = static_cast<uint32_t>(stream.pictures.size() - 1);
    while (!sent.pictureTimes.contains(lastPicture)) {
        const Tag tag = player.ReadTag();
        if (tag.type == Tag::kVideo && !tag.IsSequenceHeader()) {
            sent.pictureTimes[PictureNumber(tag.Units().back())] = tag.time;
        } else if (tag.type == Tag::kAudio) {
            if (!tag.IsSequenceHeader())
                sent.soundTimes.push_back(tag.time);
            CByteWriter whole;
            Live::BeginFlvTag(whole, Live::TagType::kAudio, tag.time).Append(tag.data);
            Live::EndFlvTag(whole);
            sent.soundFlv.insert(sent.soundFlv.end(), whole.View().begin(), whole.View().end());
        }
    }
    camera.join();
    qiv_destory_LIVE_instance(center);
    return sent;
}

TEST(LiveSound, KeepsEveryBeepWithItsPictureInRealTimeWhateverTheStampsStep)
{
    struct Step {
        uint64_t ms;
        uint64_t intoStepMs;
    };
    for (const Step step : {Step{120, 37}, Step{1000, 500}}) {
        CameraShape shape;
        shape.stampStepMs = step.ms;
        shape.sendJitterMs = 1;
        shape.sessions[0].clockAtStart = 6'000'000 + step.intoStepMs;
        shape.sessions[0].lengthMs = 12'000;
        const CameraStream stream = MakeCameraStream(shape);
        SCOPED_TRACE(shape.Describe());

        const LiveTracksSent sent = SendThroughTheServer(stream);
        const LiveSoundVerdict verdict = JudgeSentSound(stream, sent.soundFlv, sent.pictureTimes);
        EXPECT_TRUE(verdict.Holds() && verdict.beeps >= 5)
            << verdict.beeps << " beeps, " << verdict.lost << " not heard, " << verdict.off
            << " off; worst: " << verdict.worst << " " << verdict.lostNote;
    }
}

// The player's audio thread falls behind the pictures, as a slow machine's does: the tags it sends are the same. A
// block is placed by what came before it, and a picture on a new clock waits for the sound that came before it.
TEST(LiveSound, SendsTheSameTagsWhenTheAudioThreadFallsBehind)
{
    const uint64_t seed = SeedFromEnvironment().value_or(24);
    CameraShape shape = DrawCameraShape(seed);
    // Two sessions of a few seconds each, so that the camera's clock starts over once.
    shape.sessions.resize(std::min<size_t>(shape.sessions.size(), 2));
    for (CameraSession& session : shape.sessions) {
        session.lengthMs = std::min(session.lengthMs, 6000.0);
        if (session.lossAtMs && *session.lossAtMs + session.lossMs > session.lengthMs - 1000)
            session.lossAtMs.reset();
    }
    SCOPED_TRACE(shape.Describe());
    const CameraStream stream = MakeCameraStream(shape);
    const LiveTracksSent atOnce = SendThroughTheServer(stream, true);
    const LiveTracksSent behind = [&] {
        const CSlowSends slow("live-audio", 60, seed);
        return SendThroughTheServer(stream, true);
    }();
    EXPECT_GT(atOnce.soundTimes.size(), 20U);
    EXPECT_EQ(atOnce.soundTimes, behind.soundTimes);
    EXPECT_EQ(atOnce.pictureTimes, behind.pictureTimes);
}

} // namespace
} // namespace Qiv::Test
