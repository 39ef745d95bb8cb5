#pragma once

#include "base/Bytes.h"
#include "base/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace Qiv {
class CSignal;
}

struct StreamBufFrameInfo {
    int length;
    int type;
    int user;
    int sequence; // 1 for the first frame after the writer attached
};

// One attachment to a named ring of frames, which has one writer and up to ten readers and lives as long as anything
// is attached. A frame whose type is not 0 is a key frame. A reader begins at the next key frame written, and goes on
// at one whenever it has lost frames, so what it delivers can always be decoded.
//
// Any thread may call any operation. Those that return an int give -1 when the ring could not be allocated.
class CStreamBuff {
public:
    enum Mode : int {
        kReader = 0,
        kOverwrite = 1, // a write pushes slow readers on to a key frame
        kBlocking = 2,  // a write that would cost a reader a frame is refused
    };

    struct Frame {
        Qiv::ByteView data;
        int type;
        int user;
    };

    // The first attachment to `name` gives the ring its size in bytes and in frames. A writer's empties the ring.
    CStreamBuff(std::string name, int mode, int size, int maxFrame);
    ~CStreamBuff();
    CStreamBuff(const CStreamBuff&) = delete;
    CStreamBuff& operator=(const CStreamBuff&) = delete;

    // The registry's lock is always ready, so these have nothing to do.
    static void InitalMutex() {}
    static void ReleasMutest() {}

    // Stores a frame and returns its length; 0 when it is empty, not under half the ring's size, or refused.
    int putFrame(const char* data, int len, int writeMode, int type, int user);

    // The same for a frame that lies in two pieces, such as a header and its data.
    int PutFrame(Qiv::ByteView head, Qiv::ByteView body, int writeMode, int type, int user = 0);

    // Whether a reader that sleeps in WaitReadable or WaitFrame must still be woken for the frame just put.
    using HandOver = std::function<bool()>;
    // The same, for a writer that gives the frame to the readers' owners itself (see TakeNewest): once the frame is
    // stored, `handOver` runs, and the sleeping readers are woken unless it returns false; when it throws, they are
    // woken before the exception goes on. It does not run for a frame that is refused.
    //
    // Puts on one ring run one at a time, whoever makes them, so that the newest frame that `handOver` finds is its
    // own. The frame is stored before it runs: a reader that is awake then finds the frame at its next look.
    int PutFrameAndHandOver(Qiv::ByteView head, Qiv::ByteView body, int writeMode, int type, int user,
                            const HandOver& handOver);

    // A kBlocking write that waits for room, and holds up other puts on the ring meanwhile. 0 also on the stop and at
    // the deadline.
    int WaitPutFrame(Qiv::ByteView head, Qiv::ByteView body, int type, int user, const std::stop_token& stop,
                     Qiv::Deadline deadline = Qiv::kNever);

    // Writer: drops what every reader has not read.
    int clearBuff();

    // Copies the next frame and returns its length. 0 when there is none, when it is longer than `dstLen` (it stays),
    // or when it was skipped on the way to a key frame.
    int getFrame(char* dst, int dstLen, int* type);

    // The next frame that this reader can use, of any length. The data is this object's own copy, and lasts until its
    // next TakeFrame or WaitFrame. WaitFrame gives nothing at the deadline, or after a stop even if frames remain.
    std::optional<Frame> TakeFrame();
    std::optional<Frame> WaitFrame(const std::stop_token& stop, Qiv::Deadline deadline = Qiv::kNever);

    // For the hand-over of PutFrameAndHandOver, which gives the frame it has just put to this reader's owner: when
    // that frame is the next that this reader can use, marks it read, without a copy, and returns true.
    bool TakeNewest();

    // As WaitFrame, but leaves the frame for the next read.
    bool WaitReadable(const std::stop_token& stop, Qiv::Deadline deadline = Qiv::kNever);

    // Sets `signal` after every write, for a thread that reads several rings. Null ends that, as does destruction.
    void SignalOnWrite(Qiv::CSignal* signal);

    // Describes the next unread frame. 0, or -1 when there is none.
    int getCurFrameInfo(StreamBufFrameInfo& info);

    // Reader: drops what is unread.
    int rPosUpdate();

    int GetUnreadCount();
    int GetSavedMemSize();

private:
    struct CBuffer;

    static std::shared_ptr<CBuffer> Attach(std::string name, int size, int maxFrame);
    int Store(Qiv::ByteView head, Qiv::ByteView body, int writeMode, int type, int user);
    int Store(std::unique_lock<std::mutex>& lock, Qiv::ByteView head, Qiv::ByteView body, int type, int user);
    bool SkipToUsableFrame();
    Frame CopyNextFrame();
    void Consume();

    const std::shared_ptr<CBuffer> m_pBuffer;
    const bool m_bReader;
    int m_iSlot = 0;
    Qiv::CSignal* m_pSignal = nullptr;
    Qiv::Bytes m_copy;
};
