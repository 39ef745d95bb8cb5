#pragma once

#include "base/CSignal.h"
#include "base/CStreamBuff.h"
#include "media/record/CTimeRepair.h"
#include "media/record/IRecord.h"

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace Qiv::Media {

// What a ring's writer gives each media record as its user value: when it came, in ms of the process clock, so that a
// recording that reads a backlog takes each frame as it came, not as it is read. It wraps after 24 days, and is never
// 0, which a writer that does not tell gives.
int ArrivalMark(Clock::time_point at);

// The work of one recording's thread: it moves records from the two rings, through the time repair, to the writer.
class CRecordPump {
public:
    using Report = std::function<void(QIVRECORD_ERROR error, int channel)>;

    // A record read from a ring and not yet taken.
    struct Pending {
        Bytes record = {};
        QIVDEC_DATA header = {};
        std::optional<Clock::time_point> arrival = {};
    };

    // Where the audio taken so far leaves the next block: the byte that an odd block left to the block that continues
    // it, and the last block, which tells whether the next continues or repeats it.
    struct LastBlock {
        std::optional<uint8_t> carriedByte;
        std::optional<uint64_t> blockStamp;
        uint32_t blockBytes = 0;
        uint32_t sentBytes = 0; // As it came, before a byte was carried into or out of it.
        std::optional<Clock::time_point> blockArrival;
        Bytes block;
    };

    // The audio that a pump had read and not written when its file refused what followed and it stopped, as it was
    // read, for a recording started on the report to begin with: the rings hold only what came after it.
    struct Unwritten {
        std::optional<Clock::time_point> stopped; // Set when the pump stopped so, leaving the rings unread.
        std::deque<Pending> audio;
        std::deque<Pending> video; // Read ahead of the picture that the pump held.
        LastBlock last;
        std::optional<uint64_t> stampStep; // The step of the stamps, where they had shown it.
        int videoUnread = 0;               // Records the rings held then.
        int audioUnread = 0;
    };

    // `report` may be empty, and `spaceBytes` 0 for no limit. `unwritten` is what the recording before left: a
    // recording started later than a hand-over allows begins with what came after that stop, as after any other.
    CRecordPump(CStreamBuff& video, CStreamBuff& audio, QivSdk::IRecord& writer, long long spaceBytes, Report report,
                Unwritten unwritten);
    ~CRecordPump();
    CRecordPump(const CRecordPump&) = delete;
    CRecordPump& operator=(const CRecordPump&) = delete;

    // Runs until the stop, then writes what the rings hold at that moment and leaves the readers at their ends.
    void RecordThreadRun(const std::stop_token& stop, const std::atomic<bool>& recordAudio);
    // After the run: what the next recording begins with, empty unless the file refused what followed.
    Unwritten TakeUnwritten() { return std::exchange(m_unwritten, {}); }

private:
    // A ring, and the record last taken from it.
    struct Source {
        CStreamBuff& ring;
        uint32_t kind;
        Bytes record = {};
        QIVDEC_DATA header = {};
        std::optional<int> framesLeft = {}; // Set at the stop, so that a busy ring cannot put it off.
        std::optional<Clock::time_point> arrival = {};
    };

    CTimeRepair::Step WriteNext();
    bool Read(Source& source, Bytes& record, QIVDEC_DATA& header, std::optional<Clock::time_point>& arrival);
    bool Take(Source& source);
    const Pending* NextAhead(Source& source, std::deque<Pending>& ahead, size_t& told);
    void ReadAudioAhead();
    void ReadVideoAhead();
    bool TakeVideo();
    bool TakeAudio();
    std::optional<Clock::time_point> NextAudioArrival();
    std::optional<uint64_t> StampsApart() const;
    bool ContinuesLastBlock() const;
    bool BeginsWithinASample(bool carried) const;
    bool RepeatsLastBlock(ByteView block) const;
    void Write(Source& source, uint64_t time);
    void WriteAudio(uint64_t time);
    void fillEmputyAudio(uint64_t time, uint32_t length);
    void Cut(uint32_t bytes);
    void CountSpace(uint32_t bytes);
    void SkipUnread();

    Source m_video;
    Source m_audio;
    std::deque<Pending> m_audioAhead; // Read for the time repair to look ahead at, in the order they came.
    size_t m_aheadTold = 0;           // Of those, told to the time repair for the block it holds.
    std::deque<Pending> m_videoAhead; // Likewise of video, for the block it holds.
    size_t m_videoAheadTold = 0;
    QivSdk::IRecord& m_writer;
    const long long m_nRecordSpaceSize;
    const Report m_report;
    CSignal m_written;
    CTimeRepair m_repair;
    bool m_keyFrameTaken = false;
    uint32_t m_droppedCodec = QIVCODEC_PCM; // The format of the audio last left out, until PCM comes again.
    LastBlock m_last;
    std::optional<uint64_t> m_stepBefore; // Of the stamps before a hand-over, until this recording's show theirs.
    // The block that the time repair holds, as it was read, and what the blocks before it left.
    Pending m_heldAsRead;
    LastBlock m_beforeHeld;
    Unwritten m_unwritten;
    // Sound from the time of a picture that the file refused on has no picture in it, and is left out. Should the
    // file take pictures again, it goes on with silence as long.
    std::optional<uint64_t> m_refusedSince;
    uint64_t m_silenceOwed = 0;
    long long m_bytesTaken = 0;
    bool m_spaceWarned = false;
    bool m_errorReported = false;
    std::optional<Clock::time_point> m_handOverUntil; // Set when the file refused what follows and said so.
};

} // namespace Qiv::Media
