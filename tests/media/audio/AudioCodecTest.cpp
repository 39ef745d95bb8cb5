/*
 * Checks the audio coders and the resampler against independent judges: FFmpeg for G.726 and ADTS,
 * Python's audioop for G.711 and ADPCM, and the strength of a known tone where a lossy coder
 * cannot be compared byte by byte. `Code` feeds input through an `AudioCodec` in pieces,
 * `EncodeAac` also collects the frames held back, and `Amplitude` measures the result. The later
 * tests turn to limits: clipping, buffer capacity, and which inits a codec object accepts while a
 * coder is open, after a failure or after a free.
 */
#include "media/codec/AudioCodec.h"
#include "media/codec/CG726Decoder.h"
#include "media/codec/G726.h"
#include "support/Clip.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace Qiv::Test {
namespace {

// Decoders opened with this capacity may write that much, and `Code` gives them a buffer of the
// same size.
constexpr unsigned kCapacity = 1 << 20;
constexpr int kMono = 4;
constexpr int kStereo = 3;
// Raw PCM has no header, so these words are needed on whichever side of a conversion is PCM.
const Command kPcm = {"-f", "s16le", "-ar", "8000", "-ac", "1"};

Bytes Ffmpeg(const Command& inputOptions, const Command& outputOptions, ByteView input)
{
    const CTempDir folder;
    WriteFile(folder / "input", input);
    Command command{"ffmpeg", "-nostdin", "-v", "error"};
    // FFmpeg applies options to the next file named, so the input's stand before `-i` and the
    // output's before `-`, which means standard output.
    for (const Command& words : {inputOptions, Command{"-i", folder / "input"}, outputOptions, Command{"-"}})
        command.insert(command.end(), words.begin(), words.end());
    return ToBytes(AsBytes(RunCommand(command)));
}

// Python's own coders, which share nothing with FFmpeg's or ours. `call` finds the input in `x`.
Bytes Audioop(const std::string& call, ByteView input)
{
    const std::string script =
        "import audioop, sys; x = sys.stdin.buffer.read(); sys.stdout.buffer.write(audioop." + call + ")";
    return ToBytes(AsBytes(RunCommand({PythonPath(), "-W", "ignore", "-c", script}, AsText(input))));
}

std::vector<int16_t> Samples(ByteView pcm)
{
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

// How strong one frequency is in PCM. MakeTone's has 12000.
double Amplitude(ByteView pcm, double hertz, double rate)
{
    std::complex<double> sum;
    double phase = 0;
    for (const double sample : Samples(pcm))
        sum += sample * std::polar(1.0, phase += 2 * std::numbers::pi * hertz / rate);
    // A tone of amplitude A over n samples sums to about A * n / 2. With n = size / 2 that is A *
    // size / 4, which the factor undoes: 16384 bytes of MakeTone's give 12000 * 4096, and so 12000
    // again.
    return std::abs(sum) * 4 / static_cast<double>(pcm.size());
}

// Hands `input` to `encode` or `decode` piece by piece.
Bytes Code(AudioCodec& codec, decltype(&AudioCodec::encode) call, ByteView input, size_t piece)
{
    Bytes all;
    Bytes out(kCapacity);
    for (size_t at = 0; at < input.size(); at += piece) {
        unsigned length = 0;
        EXPECT_GE((codec.*call)(&input[at], std::min(piece, input.size() - at), out.data(), &length), 0);
        all.insert(all.end(), out.begin(), out.begin() + length);
    }
    return all;
}

// A tone, then noise that drives a coder to its limits, then the tone again.
Bytes Signal()
{
    Bytes pcm = MakeTone(4096);
    std::ranges::copy(RandomBytes(2000), pcm.begin() + 1500);
    return pcm;
}

TEST(G726, EveryBlockIsWhatFfmpegMakesOfItAlone)
{
    const Bytes signal = Signal();
    // The noise covers bytes 1500 to 3499, so blocks of 960 bytes give tone in 0 and 4, noise in
    // 2, and a change between them in 1 and 3.
    for (size_t block = 0; block < 5; ++block) {
        const ByteView pcm = ByteView(signal).subspan(block * 960, 960);
        // 960 bytes are 480 samples, and at 2 bits each they make 120 bytes.
        Bytes codes(120), decoded(960);
        g726_Encode(pcm.data(), reinterpret_cast<char*>(codes.data()));
        EXPECT_EQ(codes, Ffmpeg(kPcm, {"-c:a", "g726", "-b:a", "16k", "-f", "g726"}, pcm));
        g726_Decode(reinterpret_cast<char*>(codes.data()), reinterpret_cast<char*>(decoded.data()));
        EXPECT_EQ(decoded, Ffmpeg({"-f", "g726", "-code_size", "2"}, kPcm, codes));
    }
}

// Each block of a stream is decoded as by FFmpeg's own decoder opened afresh for it, though the blocks' sound depends
// on the state that the block before left.
TEST(G726, AStreamDecodesEachBlockAfresh)
{
    const Bytes codes = RandomBytes(20 * 120);
    Bytes expected;
    for (size_t at = 0; at < codes.size(); at += 120) {
        const Bytes alone = Ffmpeg({"-f", "g726", "-code_size", "2"}, kPcm, ByteView(codes).subspan(at, 120));
        expected.insert(expected.end(), alone.begin(), alone.end());
    }
    ASSERT_NE(expected, Ffmpeg({"-f", "g726", "-code_size", "2"}, kPcm, codes)) << "the blocks depend on the state";
    // A code byte holds four samples of two bytes each, hence the factor 8.
    Bytes decoded(codes.size() * 8);
    CG726Decoder stream;
    for (size_t at = 0; at < codes.size(); at += 120)
        stream.Decode(reinterpret_cast<const char*>(&codes[at]), reinterpret_cast<char*>(&decoded[at * 8]));
    EXPECT_EQ(decoded, expected);
}

TEST(AudioCodec, G726IsOneStream)
{
    AudioCodec encoder, decoder;
    ASSERT_EQ(encoder.InitEncoder(ACODEC_G726, kCapacity, 16000, 8000, 1, 2, kMono), 8192);
    const Bytes pcm = MakeTone(8192);
    // Two calls of 8192 bytes must equal one FFmpeg run over the whole, so the coder's state has
    // to pass from call to call, unlike in the block functions above.
    const Bytes codes = Code(encoder, &AudioCodec::encode, pcm, 8192);
    EXPECT_EQ(codes, Ffmpeg(kPcm, {"-c:a", "g726", "-b:a", "16k", "-f", "g726"}, pcm));
    ASSERT_EQ(decoder.InitDeocder(ACODEC_G726, kCapacity, 1, 2, kMono), 1);
    EXPECT_EQ(Code(decoder, &AudioCodec::decode, codes, 120), Ffmpeg({"-f", "g726", "-code_size", "2"}, kPcm, codes));
}

TEST(AudioCodec, G711AgreesWithPython)
{
    Bytes everyCode;
    for (int code = 0; code < 256; ++code)
        everyCode.push_back(code);
    for (const auto& [id, law] : {std::pair{ACODEC_G711A, std::string("alaw")}, {ACODEC_G711U, "ulaw"}}) {
        SCOPED_TRACE(law);
        AudioCodec encoder, decoder;
        ASSERT_EQ(decoder.InitDeocder(id, kCapacity, 1, 2, kMono), 1);
        const Bytes levels = Audioop(law + "2lin(x, 2)", everyCode);
        EXPECT_EQ(Code(decoder, &AudioCodec::decode, everyCode, 100), levels);

        // Between two levels the coders may round differently; on a level they may not.
        ASSERT_EQ(encoder.InitEncoder(id, kCapacity, 64000, 8000, 1, 2, kMono), 8192);
        EXPECT_EQ(Code(encoder, &AudioCodec::encode, levels, 100), Audioop("lin2" + law + "(x, 2)", levels));
    }
}

TEST(AudioCodec, AdpcmAgreesWithPython)
{
    AudioCodec codec;
    const Bytes pcm = Signal();
    ASSERT_EQ(codec.InitEncoder(ACODEC_ADPCM, 0, 0, 8000, 1, 4, kMono), 336);
    const Bytes codes = Code(codec, &AudioCodec::encode, pcm, 336);
    // Both ADPCM functions of audioop return a pair of result and state; `[0]` keeps the result.
    EXPECT_EQ(codes, Audioop("lin2adpcm(x, 2, None)[0]", pcm));

    ASSERT_EQ(codec.InitDeocder(ACODEC_ADPCM, 400, 1, 4, kMono), 336);
    EXPECT_EQ(Code(codec, &AudioCodec::decode, codes, 100), Audioop("adpcm2lin(x, 2, None)[0]", codes));
    Bytes out(400);
    unsigned length = 0;
    // At 4 bits a sample, 100 bytes become 400 and just fit the capacity of 400; 101 would become
    // 404.
    EXPECT_EQ(codec.decode(codes.data(), 101, out.data(), &length), -1);
}

// All the frames that an open AAC encoder makes of `pcm`.
std::vector<Bytes> EncodeAac(AudioCodec& codec, ByteView pcm, size_t frameBytes)
{
    std::vector<Bytes> frames;
    Bytes out(frameBytes);
    unsigned length = 0;
    // Each call is told to read `frameBytes` bytes, so `pcm` must be a whole multiple of that.
    for (size_t at = 0; at < pcm.size(); at += frameBytes) {
        if (codec.encode(&pcm[at], frameBytes, out.data(), &length) > 0)
            frames.emplace_back(out.begin(), out.begin() + length);
    }
    // The encoder holds sound back, so its last frames come only when it is flushed.
    while (codec.FlushEncoder(out.data(), &length) > 0)
        frames.emplace_back(out.begin(), out.begin() + length);
    return frames;
}

TEST(AudioCodec, FfmpegPlaysTheAdtsStreamToItsEnd)
{
    AudioCodec codec;
    ASSERT_EQ(codec.InitEncoder(ACODEC_AAC_LC, 131072, 0, 8000, 1, 2, kMono), 2048);
    EXPECT_EQ(codec.GetConfig(), static_cast<int16_t>(0x8815));
    Bytes stream;
    for (const Bytes& frame : EncodeAac(codec, MakeTone(8192), 2048))
        stream.insert(stream.end(), frame.begin(), frame.end());

    // The encoder puts one frame of its own in front.
    const Bytes pcm = Ffmpeg({"-f", "aac"}, kPcm, stream);
    // 8192 samples make 8 frames of 1024, and with the leading one 9 frames of 2048 bytes.
    ASSERT_EQ(pcm.size(), 9 * 2048U);
    EXPECT_NEAR(Amplitude(ByteView(pcm).subspan(2048), 440, 8000), 12000, 600);
}

TEST(AudioCodec, RawAacRoundTrips)
{
    const struct {
        ACodecID id;
        int rate, channels;
        Bytes config;
    } cases[] = {{ACODEC_AAC, 8000, 1, {}}, {ACODEC_AAC_LC, 44100, 2, {0x12, 0x10}}};
    for (const auto& test : cases) {
        AudioCodec encoder, decoder;
        const int frameBytes = 2048 * test.channels;
        encoder.SetOutputFormatInEncoder(0);
        ASSERT_EQ(
            encoder.InitEncoder(test.id, 0, 32000, test.rate, test.channels, 2, test.channels == 1 ? kMono : kStereo),
            frameBytes);
        // Raw frames carry no header with rate and channels, so the stereo case hands these over
        // as configuration before the decoder is opened.
        decoder.SetDecoderConfig(test.config);
        ASSERT_EQ(decoder.InitDeocder(ACODEC_AAC, kCapacity, 1, 2, kMono), 1);

        Bytes pcm;
        for (const Bytes& frame : EncodeAac(encoder, MakeTone(16384), frameBytes)) {
            EXPECT_NE(frame[0], 0xFF) << "an ADTS header";
            const Bytes decoded = Code(decoder, &AudioCodec::decode, frame, frame.size());
            pcm.insert(pcm.end(), decoded.begin(), decoded.end());
        }
        // The decoder is opened with the same arguments in both cases, so the count must come from
        // the configuration or the stream.
        EXPECT_EQ(decoder.GetDecodedChannels(), test.channels);
        // The samples come back in the order they went in, so the tone still measures as 440 Hz at
        // 8000 whatever rate and channels the coder was told.
        EXPECT_NEAR(Amplitude(ByteView(pcm).subspan(frameBytes), 440, 8000), 12000, 600);
    }
}

TEST(AudioCodec, OvershootIsClippedNotWrapped)
{
    std::vector<int16_t> square(4096);
    // Sixteen samples at one limit, then sixteen at the other: lossy coding overshoots at such
    // edges.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = i / 16 % 2 ? INT16_MAX : INT16_MIN;
    AudioCodec encoder, decoder;
    ASSERT_EQ(encoder.InitEncoder(ACODEC_AAC_LC, 0, 0, 8000, 1, 2, kMono), 2048);
    ASSERT_EQ(decoder.InitDeocder(ACODEC_AAC, kCapacity, 1, 2, kMono), 1);
    std::vector<int16_t> decoded;
    for (const Bytes& frame : EncodeAac(encoder, AsBytes(square.data(), 2 * square.size()), 2048))
        std::ranges::copy(Samples(Code(decoder, &AudioCodec::decode, frame, frame.size())),
                          std::back_inserter(decoded));

    ASSERT_EQ(decoded.size(), 1024 + square.size());
    EXPECT_EQ(std::ranges::max(decoded), 32767);
    EXPECT_EQ(std::ranges::min(decoded), -32767);
    // A value that wrapped past the limit would change its sign.
    for (size_t i = 0; i < square.size(); ++i)
        ASSERT_EQ(decoded[1024 + i] > 0, square[i] > 0) << i;
}

TEST(AudioCodec, DecodesNoMoreThanTheBufferHolds)
{
    AudioCodec encoder;
    ASSERT_EQ(encoder.InitEncoder(ACODEC_AAC, 0, 0, 8000, 1, 2, kMono), 2048);
    const Bytes silence = EncodeAac(encoder, Bytes(8192), 2048).back();
    // Input above a twentieth of the capacity is refused too, so the frame must be small enough
    // that a capacity of 2047 can fail only for the 2048 bytes of output.
    ASSERT_LT(silence.size() * 20, 2047U);

    for (const unsigned capacity : {2047, 2048}) {
        AudioCodec decoder;
        ASSERT_EQ(decoder.InitDeocder(ACODEC_AAC, capacity, 1, 2, kMono), 1);
        Bytes out(4096, 0xAA);
        unsigned length = 0;
        EXPECT_EQ(decoder.decode(silence.data(), silence.size(), out.data(), &length), capacity == 2048 ? 1 : -1);
        // Decoded silence holds no 0xAA, so the count shows how many bytes were left untouched:
        // half after a success, all 4096 after a refusal.
        EXPECT_EQ(std::ranges::count(out, 0xAA), capacity == 2048 ? 2048 : 4096);
        EXPECT_EQ(decoder.decode(out.data(), 103, out.data(), &length), -1) << "more than a twentieth of the capacity";
    }
}

TEST(AudioCodec, AnOpenCoderOutlastsOtherInits)
{
    AudioCodec codec;
    Bytes in(2048), out(2048);
    unsigned length = 0;
    EXPECT_EQ(codec.decode(in.data(), 10, out.data(), &length), -1);
    EXPECT_EQ(codec.encode(in.data(), 10, out.data(), &length), -1);
    EXPECT_EQ(codec.InitEncoder(ACODEC_AAC_LC, 0, 0, 8001, 1, 2, kMono), -1);
    EXPECT_EQ(codec.encode(in.data(), 10, out.data(), &length), -1);
    EXPECT_EQ(codec.InitDeocder(ACODEC_AAC_LC, kCapacity, 1, 2, kMono), 0);

    ASSERT_EQ(codec.InitEncoder(ACODEC_G711A, 0, 0, 8000, 1, 2, kMono), 8192);
    EXPECT_EQ(codec.InitEncoder(ACODEC_AAC, 0, 0, 8000, 1, 2, kMono), 0);
    EXPECT_EQ(codec.InitEncoder(ACODEC_AAC_LC, 0, 0, 8000, 1, 2, kMono), -1);
    EXPECT_EQ(codec.InitEncoder(static_cast<ACodecID>(6), 0, 0, 8000, 1, 2, kMono), -1);
    EXPECT_EQ(codec.InitDeocder(ACODEC_ADPCM, kCapacity, 1, 2, kMono), 0);
    EXPECT_EQ(codec.decode(in.data(), 10, out.data(), &length), -1);
    // Had one of the inits above replaced the G.711 encoder, silence would not come out as 1024
    // bytes of 0xD5, its A-law code.
    EXPECT_EQ(Code(codec, &AudioCodec::encode, in, 2048), Bytes(1024, 0xD5));

    codec.FreeEncoder();
    EXPECT_EQ(codec.InitEncoder(ACODEC_AAC_LC, 0, 0, 8000, 1, 2, kMono), 2048);
}

TEST(AudioCodec, AFailedOrFreedCoderLeavesRoomForTheNext)
{
    AudioCodec codec;
    codec.FreeDecoder();
    EXPECT_EQ(codec.InitEncoder(ACODEC_G726, 0, 16000, 8000, 2, 2, kStereo), 0);
    EXPECT_EQ(codec.InitEncoder(ACODEC_AAC, 0, 0, 8001, 1, 2, kMono), 0);
    EXPECT_EQ(codec.InitDeocder(ACODEC_G711A, kCapacity, 0, 2, kMono), 0);
    // An init is turned down while another encoder is open, so each success here shows that the
    // failures above and the free before it left none behind.
    for (const ACodecID id : {ACODEC_AAC, ACODEC_AAC_LC, ACODEC_ADPCM, ACODEC_G711U}) {
        EXPECT_GT(codec.InitEncoder(id, 0, 0, 8000, 1, 2, kMono), 0) << id;
        codec.FreeEncoder();
    }
    EXPECT_EQ(codec.InitDeocder(ACODEC_AAC, kCapacity, 1, 2, kMono), 1);
}

TEST(AudioCodec, ResamplesAStreamTo44100)
{
    AudioCodec codec;
    const Bytes tone = MakeTone(8000);
    Bytes pcm;
    // 44100 / 8000 * 100 is 551.25, rounded up to 552.
    Bytes out(2 * 552); // For 100 samples.
    const auto resample = [&](size_t at) {
        return codec.Resampled(reinterpret_cast<const char*>(&tone[at]), 200, reinterpret_cast<char*>(out.data()));
    };
    EXPECT_EQ(resample(0), -1);
    codec.InitResample();
    for (size_t at = 0; at < tone.size(); at += 200) {
        const int samples = resample(at);
        ASSERT_TRUE(samples > 0 && samples <= 552) << samples;
        pcm.insert(pcm.end(), out.begin(), out.begin() + 2 * samples);
    }
    // 80 calls of 100 samples are one second; the margin allows for samples that the resampler
    // still holds.
    EXPECT_NEAR(pcm.size() / 2, 44100, 100);
    EXPECT_NEAR(Amplitude(pcm, 440, 44100), 12000, 120);
    codec.FreeResample();
    EXPECT_EQ(resample(0), -1);
}

} // namespace
} // namespace Qiv::Test
