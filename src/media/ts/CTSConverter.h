#pragma once

#include "media/codec/CRunningTime.h"
#include "media/mp4/CMP4Encoder.h"
#include "media/ts/CTSDemuxer.h"

// Converts an MPEG transport stream file with H.264 video and AAC audio to an MP4 file, on the caller's thread.
class CTSConverter {
public:
    // Without audio the MP4 file gets no audio track.
    void SetHasAudio(bool hasAudio) { m_hasAudio = hasAudio; }

    // A path ends at its length or at a NUL, whichever comes first. Without `output` the file is written beside
    // the input, with the extension ".mp4". Returns 1, or 0 when the input cannot be read, the output cannot be
    // written or both are the same file. Damaged parts of the input are left out.
    int Convert2MP4(const char* input, int inputLength, const char* output, int outputLength);

    // Widen the first three-byte start code of an IDR slice, or of a P slice, to four bytes.
    static void FixIFrameBuffer(Qiv::Bytes& accessUnit);
    static void FixPFrameBuffer(Qiv::Bytes& accessUnit);

private:
    static constexpr unsigned kPtsBits = 33;
    static constexpr uint64_t kPtsPerSecond = 90000;
    static constexpr int kFrameRate = 30;

    // What one conversion has gathered so far.
    struct Progress {
        Qiv::Bytes video;
        Qiv::Bytes audio;
        Qiv::Media::CRunningTime clock{kPtsBits, kPtsPerSecond, kPtsPerSecond / kFrameRate};
        uint64_t decodeTime = 0; // Of the gathered access unit, at 90 kHz from the start of the file.
        uint64_t displayTime = 0;
        uint64_t shownStamp = 0;              // Of the gathered access unit, as the stream stamps it.
        std::optional<uint64_t> soundStamp;   // Of the packet that the gathered sound begins in.
        std::optional<uint64_t> firstPicture; // The stamps of what the file begins with.
        std::optional<uint64_t> firstSound;
        bool metadataWritten = false;
        bool failed = false;
    };

    static int TSCallback(const unsigned char* data, const _DATA_INFO_* info, void* converter);
    static uint64_t CalcFrameDisplayTime(uint64_t later, uint64_t earlier);

    void HandleVideo(Qiv::ByteView data, const _DATA_INFO_& info);
    void HandleAudio(Qiv::ByteView data, const _DATA_INFO_& info);
    void Gather(Qiv::Bytes& buffer, Qiv::ByteView data);
    void WriteAccessUnit();
    bool WriteMetadata();
    void WriteAdtsFrames();
    int64_t SoundAfterPictures() const;

    QivSdk::Model::CMP4Encoder m_encoder;
    Progress m_progress;
    bool m_hasAudio = true;
};
