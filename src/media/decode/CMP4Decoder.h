#pragma once

#include "base/CByteWriter.h"
#include "base/MediaRecord.h"
#include "media/codec/AudioCodec.h"
#include "media/decode/CMp4Reader.h"
#include "media/decode/DecoderManager.h"
#include "qiv/player.h"

#include <array>

namespace QivSdk::Model {

// Plays an MP4 file with H.264 video and AAC audio, sample by sample. Every frame is handed out behind a
// QIVDEC_DATA header whose time, in ms, is when the file shows it: the tracks' edit lists and rendering offsets are
// followed, so that sound and pictures keep the distance the file gives them, and sound from before the edit's start
// is not handed out. Video and audio have a position each, and may be read by different threads.
//
// The three reads give -1 at the end of their track, and 0 without a file or when a sample yields nothing.
class CMP4Decoder {
public:
    // The most PCM that ReadAudioData hands out at once.
    static constexpr size_t kMaxAudioBytes = 2048;

    // Closes any open file first.
    bool CreateMP4File(const char* path);
    void CloseMP4File();

    // Decodes the next picture and returns its size. `*outBlock` is valid until the next decode, open or close. The
    // time is the picture's own, also where the decoder holds pictures back.
    int ReadH264VideoData(unsigned char** outBlock, QIVDECFMT fmt);
    // Copies the next frame in Annex B form, with the parameter sets in front of a key frame, and returns its size,
    // header included. -2 when that is more than `outSize`; the frame is then lost. Frames come in decoding order,
    // each with the time it is shown.
    int GetRawVideoFrame(unsigned char* out, unsigned outSize);
    // Decodes the next block to mono PCM and returns its size. `out` has room for the header and kMaxAudioBytes.
    int ReadAudioData(unsigned char* out);

    // Zeros without a file. Returns 0.
    int GetPlayInfo(tagPlaybackInfo* info);
    // Moves to a fraction of the file, and the video back to a key frame. 1, or 0 when it is not from 0 to 1.
    int SetPlayPosition(double position);

    // The last decoded picture as JPEG, as DecoderManager gives it. -1 without a file.
    int CapturePictureSaveByName(const char* path) { return m_videoDecoder.SavePicture(path); }
    int CapturePicture(unsigned char* buf, int bufSize, int width, int height)
    {
        return m_videoDecoder.CapturePicture(buf, bufSize, width, height);
    }

private:
    // All that is known of the open file.
    struct Playback {
        std::unique_ptr<Qiv::Media::CMp4Reader> file;
        uint32_t videoPosition = 0; // The last sample handed out.
        uint32_t audioPosition = 0;
        uint64_t videoTimeMs = 0;
        // When the latest frames given to the decoder are shown, by their count; it holds back fewer.
        std::array<uint64_t, 32> shownMs{};
        uint64_t framesDecoded = 0;
        Qiv::Bytes parameterSets;   // In Annex B form.
        size_t lengthSize = 0;      // Of the length before each unit; 0 when the samples are not made of units.
        std::vector<int16_t> sound; // Decoded, and not yet handed out.
        double soundMs = 0;         // When the first of `sound` is heard.
        double msPerSample = 0;
    };

    // These run under m_mutex.
    void Reset();
    void RestartVideo();
    void OpenVideoTrack();
    void OpenAudioTrack();
    std::optional<Qiv::MediaRecord> GetVideoFrame();
    bool DecodeAudioFrame();

    std::mutex m_mutex;
    Playback m_play;
    Qiv::CByteWriter m_frame;
    DecoderManager m_videoDecoder;
    AudioCodec m_audioDecoder;
    std::vector<int16_t> m_decoded;
    bool m_audioOpen = false;
};

} // namespace QivSdk::Model
