#pragma once

#include "sdk/net/CQuitFlag.h"
#include "sdk/nvr/device/CPlaybackClock.h"
#include "sdk/nvr/device/CRecordBuffer.h"

#include <bitset>
#include <optional>

namespace QivSdk {

// What lies between a playback's connection and its getters. Up to four channels get a slot each; they share one video
// ring and have an audio ring apiece. A full ring holds the connection's thread up, so nothing is lost.
// CNvrApiImpl has the getters' contracts. Any thread may call any operation but Release.
class CNvrPlayback {
public:
    // Prepares for a new playback, whose frames are taken from OnStarted on. `adapter` names the rings, and is null
    // when the frames go elsewhere. A playback by MAC is one stream, whatever channels its frames name.
    void Open(const void* adapter, int channelMask, bool byMac);
    void OnStarted();
    // Before a command that makes the recorder go on from another place: video is dropped until its next start frame.
    void Restart(QIVNVR_PBCMD command, int playValue);
    // Takes no more frames and frees a waiting Put. Interrupt leaves what is unread; `forGood` outlasts Open.
    void Close();
    void Interrupt(bool forGood);

    bool TakesFrames();
    void Put(QIVDEC_DATA& record);
    void DropUnread();

    int GetVideoData(int channel, char** out, int* outLength, QIVDECFMT format);
    int GetRawVideoData(int channel, char* buffer, int size, int* length);
    int GetRawVideoData2(int channel, char** out, int size, int* outLength);
    int GetAudioData(int channel, char** out, int* outLength);

    void GetCacheInfo(QIVNVR_CacheInfo& info);
    int PercentOfBytes(int channelMask);
    int PercentOfFrames();

    void Release();

private:
    static constexpr int kSlots = 4;
    static constexpr int kNormalPlay = 1;

    struct Slot {
        int channel = -1;
        std::optional<RingEnds> audio;
        CRecordBuffer rawBuffer{CRecordBuffer::kVideoSize};
        CRecordBuffer audioBuffer{CRecordBuffer::kAudioSize};

        std::mutex decodeMutex; // for the next two; taken before m_mutex
        CRecordBuffer decodeBuffer{CRecordBuffer::kVideoSize};
        DecoderManager decoder;
    };

    // These need m_mutex held.
    Slot* OwnSlot(int channel);
    Slot* SlotFor(int channel) { return m_bSingleAudioSlot ? m_slots.data() : OwnSlot(channel); }
    std::optional<int> NextVideoChannel();
    CStreamBuff* AdmitVideo(QIVDEC_DATA& record);
    CStreamBuff* AdmitAudio(QIVDEC_DATA& record);
    void OnStartFrame(int channel);
    void ClearRings();

    std::mutex m_mutex; // never held while waiting
    std::optional<RingEnds> m_video;
    std::array<Slot, kSlots> m_slots;
    CQuitFlag m_abandonPut;
    CPlaybackClock m_clock;

    bool m_bPbClose = false;
    bool m_bReleasing = false;
    bool m_bStarted = false;
    bool m_bSingleAudioSlot = false;
    bool m_bRecvStartFrame = true;
    std::bitset<kNvrChannels> m_startedChannels; // since the last jump
    int m_iPBChannels = 0;
    int m_iEndFrames = -1; // still to come; -1 without a playback
    int m_iPlayValue = kNormalPlay;
};

} // namespace QivSdk
