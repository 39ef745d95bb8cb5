// The live server's sound against its pictures in real time, where the audio thread learns which picture a block
// came beside from the video thread: judged beep by beep by the true time at which the camera heard it.
#include "DrawnCamera.h"
#include "LiveSoundJudge.h"
#include "Player.h"
#include "base/CByteWriter.h"
#include "live/Flv.h"
#include "qiv/live.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace Qiv::Test {
namespace {

constexpr int kPort = 23142;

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

        CLiveCenter* center = qiv_create_LIVE_instance();
        ASSERT_EQ(qiv_start_LIVE_service(center), 0);
        CPlayer player(kPort);
        player.Play("/live/mystream.flv");
        std::jthread camera([&](const std::stop_token& stop) {
            const auto start = std::chrono::steady_clock::now();
            for (const CameraStream::Record& record : stream.records) {
                if (stop.stop_requested())
                    return;
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(static_cast<int64_t>(record.at * 1000)));
                qiv_put_LIVE_media(center, reinterpret_cast<const QIVDEC_DATA*>(record.bytes.data()),
                                   static_cast<int>(record.bytes.size()));
            }
        });
        Bytes sound = Live::FlvHeader(false, true);
        std::map<uint32_t, uint32_t> pictureTimes;
        const auto lastPicture = static_cast<uint32_t>(stream.pictures.size() - 1);
        while (!pictureTimes.contains(lastPicture)) {
            const Tag tag = player.ReadTag();
            if (tag.type == Tag::kVideo && !tag.IsSequenceHeader()) {
                pictureTimes[PictureNumber(tag.Units().back())] = tag.time;
            } else if (tag.type == Tag::kAudio) {
                CByteWriter whole;
                Live::BeginFlvTag(whole, Live::TagType::kAudio, tag.time).Append(tag.data);
                Live::EndFlvTag(whole);
                sound.insert(sound.end(), whole.View().begin(), whole.View().end());
            }
        }
        camera.join();
        qiv_destory_LIVE_instance(center);

        const LiveSoundVerdict verdict = JudgeSentSound(stream, sound, pictureTimes);
        EXPECT_TRUE(verdict.Holds() && verdict.beeps >= 5)
            << verdict.beeps << " beeps, " << verdict.lost << " not heard, " << verdict.off
            << " off; worst: " << verdict.worst << " " << verdict.lostNote;
    }
}

} // namespace
} // namespace Qiv::Test
