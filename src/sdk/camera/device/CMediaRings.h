#pragma once

#include "base/CStreamBuff.h"
#include "base/MediaRecord.h"
#include "media/codec/CG726Decoder.h"
#include "media/decode/CRecordDecoder.h"
#include "sdk/camera/CWaitGate.h"

#include <functional>

namespace QivSdk {

// The video and the audio ring of one source, live or playback, with the application's place in each. The protocol's
// media thread puts; any thread may do the rest.
class CMediaRings {
public:
    // Takes each record that is stored, on the media thread, and must not block.
    using Sink = std::function<void(const QIVDEC_DATA& header, Qiv::ByteView data)>;

    static constexpr int kVideoBytes = 0x300000;
    static constexpr int kVideoFrames = 120;
    static constexpr int kAudioBytes = 0x20000;
    static constexpr int kAudioFrames = 200;

    // Others, such as the recorder, can read the rings under these names. `onDropped` runs on the media thread when
    // audio of a format that the sink cannot take begins to be kept from it, and must not block.
    CMediaRings(
        std::string videoName, std::string audioName, std::function<void()> onDropped = [] {});
    const char* VideoName() const { return m_video.name.c_str(); }
    const char* AudioName() const { return m_audio.name.c_str(); }

    // G.726 is stored as PCM.
    void Put(const Qiv::MediaRecord& record);
    // Logs the audio that was kept from the sink since the last call, if any: for a thread that may wait on the log,
    // which the media thread must not.
    void ReportDropped();
    // Replaces the sink that also takes what is stored; an empty one takes nothing. When this returns, no call of the
    // sink that it replaced is running.
    void SetVideoSink(Sink sink) { m_video.SetSink(std::move(sink)); }
    void SetAudioSink(Sink sink) { m_audio.SetSink(std::move(sink)); }
    // Pictures were lost, so those that come before the next key frame cannot be decoded and are not stored.
    void NoteGap() { m_video.hasGap = true; }

    // The next video record's length; 0 when there is none or it does not fit.
    int GetVideo(std::span<char> buffer);
    // The next video record as a picture, valid until the next call; empty when there is none.
    Qiv::ByteView GetPicture(QIVDECFMT format);
    // The next audio record, valid until the next call; empty when there is none or it is not PCM.
    Qiv::ByteView GetAudio();

    bool WaitForVideo(const std::stop_token& stop) { return m_video.Wait(stop); }
    bool WaitForAudio(const std::stop_token& stop) { return m_audio.Wait(stop); }
    void EndWaits();

    // Moves the application on to the newest data.
    void SkipUnread();
    // These drop what any reader has not read.
    void ClearVideo() { m_video.writer.clearBuff(); }
    void Clear();

private:
    struct Ring {
        Ring(std::string ringName, int bytes, int frames);
        void Put(const QIVDEC_DATA& header, Qiv::ByteView data, bool isKey, bool toSink = true);
        void SetSink(Sink replacement);
        bool HasFrame();
        bool Wait(const std::stop_token& stop);

        const std::string name;
        CStreamBuff writer;
        CStreamBuff reader;
        CWaitGate gate;
        std::atomic<bool> hasGap = false; // until the next key frame
        std::mutex sinkMutex;             // held for each call of the sink
        Sink sink;
    };

    Ring m_video;
    Ring m_audio;
    CG726Decoder m_g726;                    // the media thread's
    uint32_t m_droppedCodec = QIVCODEC_PCM; // the media thread's: of the audio it last kept from the sink
    const std::function<void()> m_onDropped;
    std::atomic<uint32_t> m_lastDroppedCodec = QIVCODEC_PCM;
    std::atomic<uint64_t> m_droppedRecords = 0; // since the last report
    std::mutex m_pictureMutex;                  // for the decoder and its input
    Qiv::Media::CRecordDecoder m_decoder;
    std::mutex m_audioMutex; // for the reader's copy of the last record
};

} // namespace QivSdk
