#include "base/CByteWriter.h"
#include "media/Judges.h"
#include "media/codec/CG726Decoder.h"
#include "media/record/CRecord.h"
#include "media/record/CRecordPump.h"
#include "support/CFileSizeLimit.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

namespace Qiv::Test {
namespace {

namespace fs = std::filesystem;
using Errors = std::vector<int>;

constexpr int kVideoRingBytes = 0x300000;
constexpr int kAudioRingBytes = 0x20000;
constexpr size_t kBlockBytes = 960;
constexpr uint64_t kBlockMs = 60;
constexpr uint64_t kStart = 6'000'000;

Bytes DecodedPcm(const std::string& path)
{
    return ToBytes(AsBytes(RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"})));
}

// A key frame that only the file's size will tell of.
Bytes Blob(size_t length, uint64_t pts, uint32_t width = 320)
{
    const QIVDEC_DATA header{.isKey = 1, .width = width, .pts = pts, .length = static_cast<uint32_t>(length)};
    Bytes record = ToBytes(BytesOf(header));
    record.resize(sizeof header + length);
    return record;
}

class Recorder : public testing::Test {
protected:
    Recorder() { m_record.Init("video", kVideoRingBytes, 120, "audio", kAudioRingBytes, 200, OnError, this, 15); }

    // Waits for room, so that no frame is lost to a slow machine.
    static void Put(CStreamBuff& ring, ByteView record, bool key = true)
    {
        ASSERT_GT(ring.WaitPutFrame({}, record, key, 0, {}, After(kPatience)), 0);
    }

    void PutClip(const Clip& clip, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
            Put(m_video, clip.Record(i, kStart), clip.frames[i].key);
    }

    void PutInterleaved(const Clip& clip, ByteView pcm)
    {
        size_t frame = 0;
        for (size_t block = 0; block < pcm.size() / kBlockBytes; ++block) {
            Put(m_audio, AudioRecord(pcm.subspan(block * kBlockBytes, kBlockBytes), kStart + block * kBlockMs));
            const size_t next = std::min((block + 1) * kBlockMs * clip.options.frameRate / 1000, clip.frames.size());
            PutClip(clip, std::exchange(frame, next), next);
        }
    }

    int Start() { return m_record.StartRecord(QIVRECORDTYPE_AVI, m_path.c_str()); }

    bool FileReaches(uintmax_t bytes) const
    {
        return WaitUntil([&] { return fs::file_size(m_path) >= bytes; });
    }

    Errors ErrorsSoFar()
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

    static int OnError(QIVRECORD_ERROR error, int, void* user)
    {
        auto& self = *static_cast<Recorder*>(user);
        std::lock_guard lock(self.m_mutex);
        self.m_errors.push_back(error);
        return 0;
    }

    const CTempDir m_folder;
    const std::string m_path = m_folder / "record.avi";
    std::mutex m_mutex;
    Errors m_errors;
    CStreamBuff m_video{"video", CStreamBuff::kBlocking, kVideoRingBytes, 120};
    CStreamBuff m_audio{"audio", CStreamBuff::kBlocking, kAudioRingBytes, 200};
    CRecord m_record;
};

TEST_F(Recorder, FfmpegFindsEveryPictureAndSample)
{
    constexpr int kSeconds = 3;
    const Bytes pcm = RandomBytes(kSeconds * 16000);
    m_record.SetRecordAudio(QIV_TRUE);
    for (const uint32_t codec : {QIVCODEC_H264, QIVCODEC_H265}) {
        for (const uint32_t rate : {25, 60}) {
            SCOPED_TRACE(testing::Message() << "codec " << codec << " at " << rate);
            const Clip clip = MakeClip({.codec = codec,
                                        .width = 160,
                                        .height = 120,
                                        .frameRate = rate,
                                        .frames = static_cast<int>(kSeconds * rate)});
            ASSERT_EQ(Start(), 0);
            EXPECT_TRUE(fs::exists(m_path + "_idx"));
            PutInterleaved(clip, pcm);
            ASSERT_EQ(m_record.StopRecord(), 0);

            EXPECT_EQ(PictureHashes(m_path), clip.hashes);
            // The first block has the first picture's stamp, so all of it is heard with that picture.
            EXPECT_TRUE(std::ranges::equal(DecodedPcm(m_path), pcm));
            EXPECT_FALSE(fs::exists(m_path + "_idx"));
        }
    }
    EXPECT_EQ(ErrorsSoFar(), Errors{});
}

// The clip's picture `index`, stamped with `pts` whatever its place in the clip.
Bytes StampedPicture(const Clip& clip, size_t index, uint64_t pts)
{
    Bytes record = clip.Record(index);
    std::memcpy(record.data() + offsetof(QIVDEC_DATA, pts), &pts, sizeof pts);
    return record;
}

TEST_F(Recorder, KeepsEveryBeepWithItsPictureInEitherFormat)
{
    // Silence but for a 60 ms beep every 1.5 s, with an outage of 4 s after the first 6 s.
    constexpr size_t kBlocks = 200;
    constexpr size_t kOutageAfter = 100;
    constexpr uint64_t kOutageMs = 4000;
    const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 25});
    m_record.SetRecordAudio(QIV_TRUE);
    for (const int type : {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}) {
        SCOPED_TRACE(type == QIVRECORDTYPE_AVI ? "AVI" : "MP4");
        const std::string path = m_folder / (type == QIVRECORDTYPE_AVI ? "beeps.avi" : "beeps.mp4");
        ASSERT_EQ(m_record.StartRecord(type, path.c_str()), 0);
        std::vector<uint64_t> pictureStamps, beepStamps;
        size_t picture = 0;
        for (size_t block = 0; block < kBlocks; ++block) {
            const uint64_t stamp = kStart + block * kBlockMs + (block >= kOutageAfter ? kOutageMs : 0);
            const bool beep = block % 25 == 5;
            Put(m_audio, AudioRecord(beep ? MakeTone(480, 1000) : Bytes(kBlockBytes, 0), stamp));
            if (beep)
                beepStamps.push_back(stamp);
            // The pictures of the same 60 ms, at 25 a second.
            for (; picture * 40 < (block + 1) * kBlockMs; ++picture) {
                const uint64_t pts = kStart + picture * 40 + (block >= kOutageAfter ? kOutageMs : 0);
                Put(m_video, StampedPicture(clip, picture, pts), clip.frames[picture % clip.frames.size()].key);
                pictureStamps.push_back(pts);
            }
        }
        ASSERT_EQ(m_record.StopRecord(), 0);

        const std::vector<double> shown = PictureTimes(path);
        ASSERT_EQ(shown.size(), pictureStamps.size());
        std::vector<double> due;
        for (const uint64_t beep : beepStamps) {
            const size_t before = std::ranges::upper_bound(pictureStamps, beep) - pictureStamps.begin() - 1;
            due.push_back(shown[before] + static_cast<double>(beep - pictureStamps[before]));
        }
        const std::vector<double> heard = SoundOnsets(path);
        ASSERT_EQ(heard.size(), due.size());
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_NEAR(heard[i], due[i], 20) << "beep " << i; // An AVI shows each picture at a 30th of a second.
    }
    EXPECT_EQ(ErrorsSoFar(), Errors{});
}

// A session of the camera, from a power-up to a power cut. Its clock reads `clock` at `from`, and its sound comes in
// the stretches `sound`: away between them.
struct CameraSession {
    double from, until;
    uint64_t clock;
    std::vector<std::pair<double, double>> sound;
    bool beepFirst = false; // Its sound begins with a beep.
};

// How a camera shapes and stamps its sound.
struct SoundShape {
    const char* name;
    size_t frameBytes = kBlockBytes; // The SDK cuts a frame of two blocks or more into a block and the rest.
    uint64_t stampStep = 1;          // Its clock reads in steps this long, the start of the step it is in.
    bool g726 = false;               // The camera codes each block as G.726, which the SDK decodes.
    std::vector<CameraSession> sessions;
};

constexpr double kShapeMs = 60000;

// A camera that loses power twice within a few ms sends one picture between, and the next clock reads about what that
// picture's did, `next` against `lone`: a file of 30 pictures a second cannot show both pictures at their times.
SoundShape LonePictureBetweenRestarts(const char* name, uint64_t lone, uint64_t next)
{
    return {.name = name,
            .frameBytes = 1000,
            .sessions = {{0, 2880, kStart, {{0, 2880}}},
                         {3100, 3101, lone, {}},
                         {3130, kShapeMs, next, {{3220, kShapeMs}}, true}}};
}

std::vector<SoundShape> SoundShapes()
{
    const std::vector<CameraSession> one = {{0, kShapeMs, kStart, {{0, kShapeMs}}}};
    return {
        {.name = "960-byte blocks on the grid", .sessions = one},
        {.name = "1000-byte blocks", .frameBytes = 1000, .sessions = one},
        {.name = "2100-byte frames cut by the SDK", .frameBytes = 2100, .sessions = one},
        {.name = "1919-byte frames", .frameBytes = 1919, .sessions = one},
        {.name = "stamps rounded to 120 ms", .stampStep = 120, .sessions = one},
        {.name = "stamps rounded to 1 s", .stampStep = 1000, .sessions = one},
        {.name = "sound away 1 s and back 40 ms off its grid of 60 ms",
         .sessions = {{0, kShapeMs, kStart, {{0, 3000}, {4000, kShapeMs}}}}},
        {.name = "G.726", .g726 = true, .sessions = one},
        {.name = "sessions of 960-byte blocks that begin with a beep, across two restarts 0.3 s apart, the second "
                 "clock a little behind the first",
         .sessions = {{0, 3000, kStart, {{0, 3000}}},
                      {3100, 3350, 2000, {{3100, 3350}}, true},
                      {3400, kShapeMs, 2288, {{3400, kShapeMs}}, true}}},
        {.name = "sessions that begin with a beep, across two restarts 0.3 s apart with a new clock",
         .frameBytes = 1000,
         .sessions = {{0, 3000, kStart, {{0, 3000}}},
                      {3100, 3350, 2000, {{3100, 3350}}, true},
                      {3400, kShapeMs, 700, {{3400, kShapeMs}}, true}}},
        LonePictureBetweenRestarts("sessions of 1000-byte blocks that begin with a beep, a lone picture between two "
                                   "restarts, and the next clock 6 ms behind it",
                                   1036, 1030),
        LonePictureBetweenRestarts("sessions of 1000-byte blocks that begin with a beep, a lone picture between two "
                                   "restarts, and the next clock 7 ms ahead of it",
                                   1026, 1033),
    };
}

// Silence but for a beep of 60 ms at each of `beeps`, in true ms.
Bytes SoundOf(double from, size_t bytes, const std::vector<double>& beeps)
{
    constexpr double kAmplitude = 12000;
    constexpr double kHertz = 1000;
    CByteWriter pcm;
    for (size_t sample = 0; sample < bytes / 2; ++sample) {
        const double t = from + static_cast<double>(sample) / 8;
        const bool beep = std::ranges::any_of(beeps, [&](double b) { return t >= b && t < b + 60; });
        pcm.U16Le(beep ? static_cast<int16_t>(kAmplitude * std::sin(2 * std::numbers::pi * kHertz * t / 1000)) : 0);
    }
    Bytes sound = pcm.Take();
    sound.resize(bytes);
    return sound;
}

class RecorderSound : public Recorder, public testing::WithParamInterface<int> {};

// Cameras cut and stamp their sound in many ways. Whatever the shape, every beep is heard with its picture: FFmpeg
// decodes the file, and each beep must begin within 20 ms of where the pictures of its time are shown (an AVI shows
// each picture within 17 ms of its time).
TEST_P(RecorderSound, KeepsEveryBeepWithItsPictureWhateverTheShapeOfTheSound)
{
    const int type = GetParam();
    const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 25});
    m_record.SetRecordAudio(QIV_TRUE);
    for (const SoundShape& shape : SoundShapes()) {
        SCOPED_TRACE(shape.name);
        struct Picture {
            double time;
            size_t session;
        };
        struct Beep {
            double time;
            size_t session;
        };
        std::vector<Picture> pictures;
        std::vector<Beep> beeps;
        std::multimap<double, Bytes> arrivals; // Records in the order they reach the rings: a block once it is whole.
        CG726Decoder g726;
        for (size_t number = 0; number < shape.sessions.size(); ++number) {
            const CameraSession& session = shape.sessions[number];
            const auto stamp = [&](double t, uint64_t step = 1) {
                const auto clock = static_cast<uint64_t>(static_cast<double>(session.clock) + t - session.from);
                return clock / step * step;
            };
            for (size_t i = 0; session.from + static_cast<double>(i) * 40 < session.until; ++i) {
                const double t = session.from + static_cast<double>(i) * 40;
                pictures.push_back({t, number});
                arrivals.emplace(t, StampedPicture(clip, i, stamp(t)));
            }
            for (const auto& [from, until] : session.sound) {
                std::vector<double> times;
                if (session.beepFirst)
                    times.push_back(from);
                for (double b = 470; b + 60 < until; b += 1010) {
                    if (b >= from && (times.empty() || b - times.back() >= 300))
                        times.push_back(b);
                }
                for (const double b : times)
                    beeps.push_back({b, number});
                const auto bytes = static_cast<size_t>((until - from) * 16);
                const Bytes sound = SoundOf(from, bytes, times);
                for (size_t offset = 0; offset + shape.frameBytes <= sound.size(); offset += shape.frameBytes) {
                    const double t = from + static_cast<double>(offset) / 16;
                    ByteView frame = ByteView(sound).subspan(offset, shape.frameBytes);
                    // As the SDK cuts a camera's frame: a block of 60 ms, stamped 60 ms on, while two would fit.
                    for (uint64_t pts = stamp(t, shape.stampStep); !frame.empty(); pts += kBlockMs) {
                        const size_t length = frame.size() >= 2 * kBlockBytes ? kBlockBytes : frame.size();
                        Bytes pcm = ToBytes(frame.first(length));
                        if (shape.g726) {
                            std::array<char, kG726BlockBytes> coded{};
                            g726_Encode(pcm.data(), coded.data());
                            g726.Decode(coded.data(), reinterpret_cast<char*>(pcm.data()));
                        }
                        Bytes record = AudioRecord(pcm, pts);
                        HeaderOf(record).isSplit = shape.frameBytes >= 2 * kBlockBytes;
                        arrivals.emplace(t + static_cast<double>(shape.frameBytes) / 16, std::move(record));
                        frame = frame.subspan(length);
                    }
                }
            }
        }

        const std::string path = m_folder / (type == QIVRECORDTYPE_AVI ? "shape.avi" : "shape.mp4");
        ASSERT_EQ(m_record.StartRecord(static_cast<QIVRECORDTYPE>(type), path.c_str()), 0);
        for (auto& [time, record] : arrivals)
            Put(HeaderOf(record).kind == QIVMEDIA_AUDIO ? m_audio : m_video, record, HeaderOf(record).isKey != 0);
        ASSERT_EQ(m_record.StopRecord(), 0);

        const std::vector<double> shown = PictureTimes(path);
        EXPECT_EQ(shown.size(), pictures.size()) << "a picture is lost";
        if (shown.size() != pictures.size())
            continue;
        std::vector<double> due;
        for (const Beep& beep : beeps) {
            // The last picture of its session before it, or the session's first.
            std::optional<size_t> with;
            for (size_t i = 0; i < pictures.size(); ++i) {
                if (pictures[i].session == beep.session && (pictures[i].time <= beep.time || !with))
                    with = i;
            }
            due.push_back(shown[*with] + beep.time - pictures[*with].time);
        }
        const std::vector<double> heard = SoundOnsets(path);
        EXPECT_EQ(heard.size(), due.size()) << "a beep is not heard";
        double farthest = 0;
        for (size_t i = 0; i < std::min(heard.size(), due.size()); ++i)
            farthest = std::max(farthest, std::abs(heard[i] - due[i]));
        EXPECT_LE(farthest, 20) << "a beep away from its picture";
    }
    EXPECT_EQ(ErrorsSoFar(), Errors{});
}

INSTANTIATE_TEST_SUITE_P(Formats, RecorderSound, testing::Values(QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4),
                         [](const auto& test) { return test.param == QIVRECORDTYPE_AVI ? "Avi" : "Mp4"; });

// The picture without its parameter sets, as a camera may send its first key frame.
Bytes WithoutParameterSets(const Bytes& record)
{
    const ByteView data = ByteView(record).subspan(sizeof(QIVDEC_DATA));
    constexpr std::array<uint8_t, 4> kStartCode = {0, 0, 0, 1};
    Bytes kept;
    for (size_t at = 0; at < data.size();) {
        const auto next = std::ranges::search(data.subspan(at + 4), kStartCode);
        const size_t end = next.empty() ? data.size() : static_cast<size_t>(next.begin() - data.begin());
        const int type = data[at + 4] & 0x1F;
        if (type != 7 && type != 8)
            kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    QIVDEC_DATA header = *AsRecord(record);
    header.length = static_cast<uint32_t>(kept.size());
    Bytes stripped = ToBytes(BytesOf(header));
    stripped.insert(stripped.end(), kept.begin(), kept.end());
    return stripped;
}

// An MP4 begins with the first key frame that carries its parameter sets, a GOP after the first key frame here. Its
// sound begins there too, so that each beep is heard with its picture; a beep before it is not in the file.
TEST_F(Recorder, AnMp4WhoseFirstKeyFrameLacksItsSetsBeginsItsSoundWithItsPictures)
{
    const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 100});
    ASSERT_EQ(clip.options.keyInterval, 10);
    m_record.SetRecordAudio(QIV_TRUE);
    const std::string path = m_folder / "sets.mp4";
    ASSERT_EQ(m_record.StartRecord(QIVRECORDTYPE_MP4, path.c_str()), 0);
    const std::vector<double> beeps = {100, 470, 1480, 2490, 3500};
    const Bytes sound = SoundOf(0, 4000 * 16, beeps);
    size_t picture = 0;
    for (size_t offset = 0; offset + kBlockBytes <= sound.size(); offset += kBlockBytes) {
        const uint64_t time = offset / 16;
        Put(m_audio, AudioRecord(ByteView(sound).subspan(offset, kBlockBytes), kStart + time));
        for (; picture * 40 < time + kBlockMs; ++picture) {
            const Bytes record = StampedPicture(clip, picture, kStart + picture * 40);
            Put(m_video, picture == 0 ? WithoutParameterSets(record) : record, clip.frames[picture].key);
        }
    }
    ASSERT_EQ(m_record.StopRecord(), 0);

    const std::vector<double> shown = PictureTimes(path);
    ASSERT_EQ(shown.size(), picture - clip.options.keyInterval);
    const std::vector<double> heard = SoundOnsets(path);
    ASSERT_EQ(heard.size(), beeps.size() - 1) << "the beep from before the file's first picture is in it";
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i], shown[0] + beeps[i + 1] - 400, 20) << "beep " << i + 1;
}

// Audio of a format that no file can take may lie in the ring, for readers that know it. None of it reaches a file:
// that time is silence.
TEST_F(Recorder, AudioOfAnUnknownFormatReachesNoFile)
{
    constexpr uint32_t kUnknownCodec = 99;
    const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 25});
    const Bytes foreign = RandomBytes(kBlockBytes);
    m_record.SetRecordAudio(QIV_TRUE);
    for (const int type : {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}) {
        SCOPED_TRACE(type == QIVRECORDTYPE_AVI ? "AVI" : "MP4");
        const std::string path = m_folder / (type == QIVRECORDTYPE_AVI ? "foreign.avi" : "foreign.mp4");
        ASSERT_EQ(m_record.StartRecord(type, path.c_str()), 0);
        size_t picture = 0;
        for (size_t block = 0; block < 50; ++block) {
            const uint64_t time = block * kBlockMs;
            Bytes record =
                AudioRecord(block >= 15 && block < 35 ? ByteView(foreign) : Bytes(kBlockBytes, 0), kStart + time);
            if (block >= 15 && block < 35)
                HeaderOf(record).codec = kUnknownCodec;
            Put(m_audio, record);
            for (; picture * 40 < time + kBlockMs; ++picture)
                Put(m_video, StampedPicture(clip, picture, kStart + picture * 40), clip.frames[picture % 25].key);
        }
        ASSERT_EQ(m_record.StopRecord(), 0);

        const Bytes file = ReadFile(path);
        EXPECT_TRUE(std::ranges::search(file, ByteView(foreign).first(64)).empty()) << "its bytes are in the file";
        const std::vector<int16_t> sound = DecodeSound(path);
        EXPECT_NEAR(static_cast<double>(sound.size()) / 8, 3000, 60 + 40) << "its time was not kept";
        EXPECT_LT(std::ranges::max(sound, {}, [](int16_t sample) { return std::abs(sample); }), 100) << "it is heard";
    }
    EXPECT_EQ(ErrorsSoFar(), Errors{});
}

// How long a file's first stream of a kind plays, in ms: "v:0" or "a:0". An AVI tells its sound's length in samples.
double StreamMs(const std::string& path, const char* stream)
{
    const std::string text = RunCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                         "stream=duration,nb_frames", "-of", "csv=p=0", path});
    const size_t comma = text.find(',');
    return text.starts_with("N/A") ? std::stod(text.substr(comma + 1)) / 8 : std::stod(text) * 1000;
}

TEST_F(Recorder, AFileHoldsSoundOnlyWhileItsPicturesPlay)
{
    // The sound begins 290 ms before the first picture, or the first key frame comes after two other pictures. After
    // 3 s the pictures change their size, which the file refuses, and the sound goes on.
    constexpr uint64_t kSoundEarlyMs = 290;
    constexpr uint64_t kPicturesMs = 3000;
    constexpr uint64_t kRefusedMs = 600;
    constexpr size_t kFirstKey = 10;
    const Clip clip = MakeClip({.width = 160, .height = 120, .frameRate = 25, .frames = 50});
    m_record.SetRecordAudio(QIV_TRUE);
    for (const int type : {QIVRECORDTYPE_AVI, QIVRECORDTYPE_MP4}) {
        for (const size_t before : {0, 2}) {
            SCOPED_TRACE(testing::Message() << (type == QIVRECORDTYPE_AVI ? "AVI" : "MP4") << ", " << before
                                            << " pictures before the key frame");
            const std::string path =
                m_folder / (std::to_string(before) + (type == QIVRECORDTYPE_AVI ? ".avi" : ".mp4"));
            ASSERT_EQ(m_record.StartRecord(type, path.c_str()), 0);
            const size_t errors = ErrorsSoFar().size();
            std::vector<uint64_t> pictureStamps, beepStamps;
            size_t picture = kFirstKey - before;
            const auto pictureTime = [](size_t number) { return kStart + number * 40 - kFirstKey * 40; };
            for (size_t block = 0;; ++block) {
                const uint64_t stamp = kStart - kSoundEarlyMs + block * kBlockMs;
                if (stamp >= kStart + kPicturesMs + kRefusedMs)
                    break;
                if (stamp >= kStart + kPicturesMs) {
                    ASSERT_TRUE(WaitUntil([&] { return ErrorsSoFar().size() > errors; }));
                }
                const bool beep = block % 25 == 10;
                Put(m_audio, AudioRecord(beep ? MakeTone(480, 1000) : Bytes(kBlockBytes, 0), stamp));
                if (beep && stamp < kStart + kPicturesMs)
                    beepStamps.push_back(stamp);
                for (; pictureTime(picture) < stamp + kBlockMs; ++picture) {
                    const uint64_t pts = pictureTime(picture);
                    if (pts >= kStart + kPicturesMs) {
                        Put(m_video, Blob(1000, pts, 320));
                        continue;
                    }
                    Put(m_video, StampedPicture(clip, picture % clip.frames.size(), pts),
                        clip.frames[picture % clip.frames.size()].key);
                    if (picture >= kFirstKey)
                        pictureStamps.push_back(pts);
                }
            }
            ASSERT_EQ(m_record.StopRecord(), 0);

            const std::vector<double> shown = PictureTimes(path);
            ASSERT_EQ(shown.size(), pictureStamps.size());
            double farthest = 0; // An AVI shows each picture at a 30th of a second.
            for (size_t i = 0; i < shown.size(); ++i)
                farthest =
                    std::max(farthest, std::abs(shown[i] - shown[0] - static_cast<double>(pictureStamps[i] - kStart)));
            EXPECT_LE(farthest, 17) << "a picture was shown away from its time";
            EXPECT_NEAR(StreamMs(path, "a:0"), StreamMs(path, "v:0"), 40 + kBlockMs) << "one picture and one block";
            const std::vector<double> heard = SoundOnsets(path);
            EXPECT_EQ(heard.size(), beepStamps.size()) << "a beep without its pictures";
            for (size_t i = 0; i < std::min(heard.size(), beepStamps.size()); ++i)
                EXPECT_NEAR(heard[i], shown[0] + static_cast<double>(beepStamps[i] - kStart), 20) << "beep " << i;
        }
    }
    EXPECT_EQ(ErrorsSoFar(), Errors(4, QIVRECORD_ERROR_RESOLUTION_CHANGE));
}

// A camera whose pictures change their size early on, fed as it sends to a recorder that reads behind it: each block
// once it has been heard, noise of its own, so that a file shows where each went and whether its samples are whole.
// Its block length and stamps are drawn.
class RefusedCamera {
public:
    static constexpr uint64_t kPictureMs = 40;

    // `afterFrames` pictures of the new size follow.
    RefusedCamera(CStreamBuff& video, CStreamBuff& audio, uint32_t seed, int afterFrames)
        : m_video(video), m_audio(audio), m_seed(seed)
    {
        std::mt19937 draw(seed);
        const size_t kinds[] = {960, 959, 1919};
        m_blockBytes = kinds[std::uniform_int_distribution<size_t>(0, 2)(draw)];
        m_step = std::uniform_int_distribution(0, 1)(draw) == 0 ? 1 : 120;
        m_phase = std::uniform_int_distribution<int64_t>(0, m_step - 1)(draw);
        m_changeAt = std::uniform_int_distribution<size_t>(3, 10)(draw);
        m_keyInterval = std::uniform_int_distribution(2, 8)(draw);
        m_before = MakeClip({.width = 160, .height = 120, .frames = static_cast<int>(m_changeAt)});
        m_after = MakeClip({.width = 320, .height = 240, .frames = afterFrames, .keyInterval = m_keyInterval});
    }

    std::string Describe() const
    {
        std::ostringstream text;
        text << "blocks of " << m_blockBytes << " bytes stamped in steps of " << m_step << " ms at " << m_phase
             << ", pictures of a new size from the " << m_changeAt << "th on, a key frame every " << m_keyInterval;
        return text.str();
    }

    // When block `k` began to be heard, in ms from the camera's start.
    double HeardMs(size_t k) const { return static_cast<double>(k * m_blockBytes) / 16.0; }
    Bytes Block(size_t k) const { return RandomBytes(m_blockBytes, m_seed ^ static_cast<uint32_t>(k * 7919 + 1)); }
    // Where block `k` begins in the camera's stream of samples, in bytes.
    size_t StreamByte(size_t k) const { return k * m_blockBytes; }
    size_t ChangeAt() const { return m_changeAt; }
    size_t KeyInterval() const { return static_cast<size_t>(m_keyInterval); }

    const Clip& BeforeClip() const { return m_before; }
    const Clip& AfterClip() const { return m_after; }

    // Sends all that has been heard by `ms`.
    void SendUntil(double ms)
    {
        for (; HeardMs(m_block + 1) <= ms; ++m_block) {
            const auto heard = static_cast<int64_t>(HeardMs(m_block));
            const int64_t stamp = m_phase + (heard - m_phase - (heard < m_phase ? m_step - 1 : 0)) / m_step * m_step;
            Came(m_audio, AudioRecord(Block(m_block), kStart + static_cast<uint64_t>(stamp)), true);
        }
        for (; static_cast<double>(m_picture * kPictureMs) <= ms; ++m_picture) {
            const bool changed = m_picture >= m_changeAt;
            const Clip& clip = changed ? m_after : m_before;
            const size_t index = changed ? m_picture - m_changeAt : m_picture;
            if (index < clip.frames.size())
                Came(m_video, StampedPicture(clip, index, kStart + m_picture * kPictureMs), clip.frames[index].key);
        }
    }

    size_t BlocksSent() const { return m_block; }

private:
    // Each record is marked as come a while before it is put, as if the recorder read that far behind the camera.
    static void Came(CStreamBuff& ring, ByteView record, bool key)
    {
        const int mark = Media::ArrivalMark(Clock::now() - kBehind);
        ASSERT_GT(ring.WaitPutFrame({}, record, key, mark, {}, After(kPatience)), 0);
    }

    static constexpr auto kBehind = std::chrono::milliseconds(300);

    CStreamBuff& m_video;
    CStreamBuff& m_audio;
    uint32_t m_seed;
    size_t m_blockBytes = 0;
    int64_t m_step = 1;
    int64_t m_phase = 0;
    size_t m_changeAt = 0;
    int m_keyInterval = 0;
    Clip m_before;
    Clip m_after;
    size_t m_block = 0;
    size_t m_picture = 0;
};

uint32_t DrawnSeed()
{
    const char* given = std::getenv("QIV_TEST_SEED");
    return given ? static_cast<uint32_t>(std::stoul(given)) : std::random_device{}();
}

TEST_F(Recorder, ARecordingStartedOnARefusalBeginsWhereTheRefusedPicturesDo)
{
    // The file refuses the pictures of the new size, and on its report a new recording starts, as the core does.
    const uint32_t seed = DrawnSeed();
    RefusedCamera camera(m_video, m_audio, seed, 50);
    SCOPED_TRACE(testing::Message() << "QIV_TEST_SEED=" << seed << ": " << camera.Describe());
    constexpr double kAfterMs = 2000;
    const Clip& before = camera.BeforeClip();
    const Clip& after = camera.AfterClip();
    const std::string second = m_folder / "second.avi";
    m_record.SetRecordAudio(QIV_TRUE);
    ASSERT_EQ(Start(), 0);
    bool restarted = false;
    const auto begun = Clock::now();
    const double endMs = static_cast<double>(camera.ChangeAt() * RefusedCamera::kPictureMs) + kAfterMs;
    for (double ms = 0; ms < endMs; ms += 10) {
        std::this_thread::sleep_until(begun + std::chrono::milliseconds(static_cast<int64_t>(ms)));
        camera.SendUntil(ms);
        if (!restarted && !ErrorsSoFar().empty()) {
            ASSERT_EQ(m_record.StopRecord(), 0);
            ASSERT_EQ(m_record.StartRecord(QIVRECORDTYPE_AVI, second.c_str()), 0);
            restarted = true;
        }
    }
    ASSERT_EQ(m_record.StopRecord(), 0);
    ASSERT_TRUE(restarted);

    EXPECT_EQ(PictureHashes(m_path), before.hashes);
    // The refused key frame is in neither file, so the second begins with the next one.
    const std::vector<std::string> shown = PictureHashes(second);
    const auto key = static_cast<std::ptrdiff_t>(camera.KeyInterval());
    EXPECT_EQ(shown, std::vector(after.hashes.begin() + key, after.hashes.end()))
        << "the second file lacks pictures that came after the refusal";
    EXPECT_EQ(ErrorsSoFar(), Errors{QIVRECORD_ERROR_RESOLUTION_CHANGE});

    // Every block heard from a file's first picture to its last is in it, where it was heard, its samples those the
    // camera sent. Where the sound written ran ahead of what a block's stamp allows, as after a file's first block was
    // put at its first picture and a later stamp showed it began a little before, a step too small to hear is left
    // out of the front of the block that shows it.
    constexpr size_t kInaudibleBytes = 2 * 16;
    const auto judge = [&](const std::string& path, double firstMs, double lastMs) {
        SCOPED_TRACE(path);
        const Bytes sound = DecodedPcm(path);
        for (size_t k = 0; k < camera.BlocksSent(); ++k) {
            if (camera.HeardMs(k) < firstMs || camera.HeardMs(k + 1) > lastMs)
                continue;
            // The last byte of an odd block waits for the block that continues it.
            const Bytes heard = camera.Block(k);
            const ByteView whole = ByteView(heard).first(heard.size() / 2 * 2);
            auto at = sound.end();
            size_t left = 0;
            for (; left <= kInaudibleBytes && at == sound.end(); ++left)
                at = std::ranges::search(sound, whole.subspan(left)).begin();
            const double sinceFirst = camera.HeardMs(k) - firstMs;
            ASSERT_NE(at, sound.end()) << "the block heard " << sinceFirst << " ms after the first picture is lost";
            const auto offset = static_cast<size_t>(at - sound.begin()) - (left - 1);
            EXPECT_NEAR(static_cast<double>(offset) / 16.0, sinceFirst, 20.0) << "the block heard at " << sinceFirst;
            EXPECT_EQ((offset + camera.StreamByte(k)) % 2, 0u)
                << "the block heard at " << sinceFirst << " ms is built of halves of two samples";
        }
    };
    const auto pictureMs = [](size_t picture) { return static_cast<double>(picture * RefusedCamera::kPictureMs); };
    judge(m_path, 0, pictureMs(camera.ChangeAt() - 1));
    judge(second, pictureMs(camera.ChangeAt() + camera.KeyInterval()),
          pictureMs(camera.ChangeAt() + after.frames.size() - 1));
}

TEST_F(Recorder, ARecordingStartedLongAfterAStopOnARefusalHoldsNothingOfBeforeTheStop)
{
    // On the report the recording is only stopped; a new one starts a second later.
    const uint32_t seed = DrawnSeed();
    RefusedCamera camera(m_video, m_audio, seed, 100);
    SCOPED_TRACE(testing::Message() << "QIV_TEST_SEED=" << seed << ": " << camera.Describe());
    const std::string second = m_folder / "second.avi";
    m_record.SetRecordAudio(QIV_TRUE);
    ASSERT_EQ(Start(), 0);
    const auto begun = Clock::now();
    std::optional<double> stoppedMs;
    std::optional<double> startedMs;
    std::optional<size_t> sentByStop;
    const double endMs = static_cast<double>(camera.ChangeAt() * RefusedCamera::kPictureMs) + 3500;
    for (double ms = 0; ms < endMs; ms += 10) {
        std::this_thread::sleep_until(begun + std::chrono::milliseconds(static_cast<int64_t>(ms)));
        camera.SendUntil(ms);
        if (!stoppedMs && !ErrorsSoFar().empty()) {
            ASSERT_EQ(m_record.StopRecord(), 0);
            stoppedMs = ms;
            sentByStop = camera.BlocksSent();
        }
        if (stoppedMs && !startedMs && ms >= *stoppedMs + 1000) {
            ASSERT_EQ(m_record.StartRecord(QIVRECORDTYPE_AVI, second.c_str()), 0);
            startedMs = ms;
        }
    }
    ASSERT_EQ(m_record.StopRecord(), 0);
    ASSERT_TRUE(startedMs);

    const Bytes sound = DecodedPcm(second);
    for (size_t k = 0; k < *sentByStop; ++k)
        EXPECT_EQ(std::ranges::search(sound, camera.Block(k)).begin(), sound.end())
            << "the block heard at " << camera.HeardMs(k) << " ms, before the stop at " << *stoppedMs
            << " ms, is in a recording started at " << *startedMs << " ms";
    EXPECT_FALSE(PictureHashes(second).empty());
}

TEST_F(Recorder, StartsWithWhatTheRingsHoldAndPassesOverForeignRecords)
{
    const Clip clip = MakeClip({.frames = 30});
    PutClip(clip, 5, 15);
    Put(m_video, AudioRecord(MakeTone(480), kStart + 590));
    Put(m_video, ByteView(Blob(1000, kStart + 595)).first(500));
    ASSERT_EQ(Start(), 0);
    PutClip(clip, 15, 30);
    ASSERT_EQ(m_record.StopRecord(), 0);
    EXPECT_EQ(PictureHashes(m_path), std::vector(clip.hashes.begin() + 10, clip.hashes.end()));
    EXPECT_EQ(ErrorsSoFar(), Errors{});
}

TEST_F(Recorder, WritesVideoWhileAudioIsAwayAndThenFillsTheGap)
{
    m_record.SetRecordAudio(QIV_TRUE);
    ASSERT_EQ(Start(), 0);
    for (uint64_t second = 0; second <= 7; ++second)
        Put(m_video, Blob(1000, kStart + second * 1000));
    ASSERT_TRUE(FileReaches(8000));

    const Bytes tone = MakeTone(480);
    Put(m_audio, AudioRecord(tone, kStart + 6600));
    ASSERT_EQ(m_record.StopRecord(), 0);
    Bytes expected(6600 * 16);
    expected.insert(expected.end(), tone.begin(), tone.end());
    expected.resize(7000 * 16); // up to the last picture
    const std::string pcm =
        RunCommand({"ffmpeg", "-nostdin", "-v", "quiet", "-i", m_path, "-map", "0:a", "-f", "s16le", "-"});
    EXPECT_TRUE(std::ranges::equal(AsBytes(pcm), expected));
}

TEST_F(Recorder, TakesTheLargestRecordThatTheRingDoes)
{
    constexpr size_t kLargest = kVideoRingBytes / 2 - sizeof(QIVDEC_DATA) - 1;
    ASSERT_EQ(Start(), 0);
    for (uint64_t i = 0; i < 3; ++i)
        Put(m_video, Blob(kLargest, i * 33));
    EXPECT_TRUE(FileReaches(3 * kLargest));
}

TEST_F(Recorder, AnswersStartsAndStops)
{
    EXPECT_EQ(m_record.StopRecord(), 1);
    EXPECT_EQ(m_record.StartRecord(2, m_path.c_str()), 7);
    EXPECT_EQ(m_record.StartRecord(QIVRECORDTYPE_AVI, (m_folder / "missing/record.avi").c_str()), 11);
    EXPECT_EQ(m_record.StartRecord(QIVRECORDTYPE_AVI, nullptr), 11);
    EXPECT_FALSE(m_record.IsRecord());
    EXPECT_EQ(Start(), 0);
    EXPECT_TRUE(m_record.IsRecord());
    EXPECT_EQ(Start(), 14);
    EXPECT_EQ(m_record.StopRecord(), 0);
    EXPECT_FALSE(m_record.IsRecord());

    CRecord withoutInit;
    EXPECT_EQ(withoutInit.StartRecord(QIVRECORDTYPE_AVI, m_path.c_str()), 0);
    EXPECT_EQ(withoutInit.StopRecord(), 0);
}

// While it lives, no thread can start: the address space has no room for a new stack, and the stacks that the C
// library keeps from ended threads are taken by threads that wait here.
class CNoRoomForAThread {
public:
    CNoRoomForAThread()
    {
        getrlimit(RLIMIT_AS, &m_before);
        std::ifstream status("/proc/self/status");
        std::string key;
        rlim_t kilobytes = 0;
        while (status >> key && key != "VmSize:")
            status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        status >> kilobytes;
        m_waiters.reserve(kMostKeptStacks);
        const rlimit limit{kilobytes * 1024 + kSpare, m_before.rlim_max};
        setrlimit(RLIMIT_AS, &limit);
        try {
            while (m_waiters.size() < kMostKeptStacks)
                m_waiters.emplace_back([this] { m_release.wait(false); });
        } catch (const std::system_error&) {
        }
    }
    ~CNoRoomForAThread()
    {
        setrlimit(RLIMIT_AS, &m_before);
        m_release = true;
        m_release.notify_all();
        for (std::thread& waiter : m_waiters)
            waiter.join();
    }
    CNoRoomForAThread(const CNoRoomForAThread&) = delete;
    CNoRoomForAThread& operator=(const CNoRoomForAThread&) = delete;

    // Whether the last try to start one failed.
    bool IsFull() const { return m_waiters.size() < kMostKeptStacks; }

private:
    static constexpr rlim_t kSpare = 1 << 20;
    static constexpr size_t kMostKeptStacks = 64;
    rlimit m_before{};
    std::atomic<bool> m_release = false;
    std::vector<std::thread> m_waiters;
};

TEST_F(Recorder, AStartWithoutItsThreadLeavesNoFile)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer needs address space of its own";
#endif
    int result = 0;
    {
        const CNoRoomForAThread limit;
        ASSERT_TRUE(limit.IsFull());
        result = Start();
    }
    EXPECT_EQ(result, 14);
    EXPECT_FALSE(m_record.IsRecord());
    EXPECT_TRUE(fs::is_empty(m_folder.Path()));
    EXPECT_EQ(Start(), 0) << "a later start still works";
    EXPECT_EQ(m_record.StopRecord(), 0);
}

TEST_F(Recorder, HasNoThreadWhileIdle)
{
    const auto recordThreads = [] {
        return std::ranges::count_if(fs::directory_iterator("/proc/self/task"), [](const auto& task) {
            std::string name;
            std::ifstream(task.path() / "comm") >> name;
            return name == "record";
        });
    };
    EXPECT_EQ(recordThreads(), 0);
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(WaitUntil([&] { return recordThreads() == 1; }));
    ASSERT_EQ(m_record.StopRecord(), 0);
    EXPECT_TRUE(WaitUntil([&] { return recordThreads() == 0; }));
}

TEST_F(Recorder, WarnsOnceAtNineTenthsOfItsSpace)
{
    for (const size_t bytes : {921'599, 921'600, 1'000'000}) {
        m_errors.clear();
        ASSERT_EQ(m_record.StartRecord2(QIVRECORDTYPE_AVI, m_path.c_str(), 1000), 0);
        Put(m_video, Blob(bytes - 1, 0));
        Put(m_video, Blob(1, 33));
        ASSERT_EQ(m_record.StopRecord(), 0);
        EXPECT_EQ(ErrorsSoFar(), bytes < 921'600 ? Errors{} : Errors{10000});
        EXPECT_GT(fs::file_size(m_path), bytes);
    }
}

TEST_F(Recorder, ReportsOnlyTheFirstErrorAndGoesOn)
{
    ASSERT_EQ(Start(), 0);
    Put(m_video, Blob(10, 0));
    Put(m_video, Blob(10, 33, 640));
    ASSERT_TRUE(WaitUntil([&] { return !ErrorsSoFar().empty(); }));
    Put(m_video, Blob(10, 66, 640));
    Put(m_video, Blob(5000, 99));
    EXPECT_TRUE(FileReaches(5000));
    EXPECT_EQ(ErrorsSoFar(), Errors{10002});
}

TEST_F(Recorder, AFullDiskIsReportedOnceAndLeavesAPlayableFile)
{
    const Clip clip = MakeClip();
    size_t limit = 0;
    for (size_t i = 0; i < 20; ++i)
        limit += clip.frames[i].data.size();
    {
        const CFileSizeLimit fullDisk(limit);
        ASSERT_EQ(Start(), 0);
        PutClip(clip, 0, 30);
        ASSERT_TRUE(WaitUntil([&] { return !ErrorsSoFar().empty(); }));
        PutClip(clip, 30, 50);
        m_record.StopRecord();
    }
    EXPECT_EQ(ErrorsSoFar(), Errors{10004});
    EXPECT_FALSE(fs::exists(m_path + "_idx"));
    EXPECT_EQ(PictureHashes(m_path, {"-frames:v", "18"}), std::vector(clip.hashes.begin(), clip.hashes.begin() + 18));
}

} // namespace
} // namespace Qiv::Test
