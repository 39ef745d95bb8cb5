#pragma once

#include "base/CByteWriter.h"
#include "base/MediaRecord.h"
#include "media/codec/AudioCodec.h"
#include "media/decode/CMp4Reader.h"
#include "media/decode/DecoderManager.h"
#include "qiv/player.h"

namespace QivSdk::Model {

// Plays an MP4 file with H.264 video and AAC audio, sample by sample. Every frame is handed out behind a
// QIVDEC_DATA header. Video and audio have a position each, and may be read by different threads.
//
// The three reads give -1 at the end of their track, and 0 without a file or when a sample yields nothing.
class CMP4Decoder {
public:
    // The most PCM that ReadAudioData hands out at once.
    static constexpr size_t kMaxAudioBytes = 2048;

    // Closes any open file first.
    bool CreateMP4File(const char* path);
    void CloseMP4File();

    // Decodes the next picture and returns its size. `*outBlock` is valid until the next decode, open or close.
    int ReadH264VideoData(unsigned char** outBlock, QIVDECFMT fmt);
    // Copies the next frame in Annex B form, with the parameter sets in front of a key frame, and returns its size,
    // header included. -2 when that is more than `outSize`; the frame is then lost.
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
        uint64_t audioTimeMs = 0;
        Qiv::Bytes parameterSets;   // In Annex B form.
        size_t lengthSize = 0;      // Of the length before each unit; 0 when the samples are not made of units.
        std::vector<int16_t> sound; // Decoded, and not yet handed out.
    };

    // These run under m_mutex.
    void Reset();
    void RestartVideo();
    void OpenVideoTrack();
    void OpenAudioTrack();
    std::optional<Qiv::MediaRecord> GetVideoFrame();
    void DecodeAudioFrame();

    std::mutex m_mutex;
    Playback m_play;
    Qiv::CByteWriter m_frame;
    DecoderManager m_videoDecoder;
    AudioCodec m_audioDecoder;
    std::vector<int16_t> m_decoded;
    bool m_audioOpen = false;
};

} // namespace QivSdk::Model
