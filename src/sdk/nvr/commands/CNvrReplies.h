#pragma once

#include "base/Bytes.h"
#include "base/CCondition.h"

#include <vector>

namespace QivSdk {

// What a command waits for: a reply of one kind, with the sequence byte of its request or with any.
struct tagNvrSeq {
    uint8_t seq;
    int type;
    bool anySeq;
};

// Hands each of a recorder's replies to the command that waits for it, and deals out the commands' sequence bytes.
// A reply that nobody waits for is dropped. Any thread may call any operation.
class CNvrReplies {
public:
    // One expected reply. Make it before the request goes out.
    class CExpected {
    public:
        // With a sequence byte of the caller's.
        CExpected(CNvrReplies& replies, uint8_t seq, int type);
        // With the next free byte, if there is one: see HasSeq.
        CExpected(CNvrReplies& replies, int type, bool anySeq);
        ~CExpected();
        CExpected(const CExpected&) = delete;
        CExpected& operator=(const CExpected&) = delete;

        bool HasSeq() const { return m_bHasSeq; }
        uint8_t Seq() const { return m_wanted.seq; }

        // For a request that did not go out: the next command gets its byte.
        void ReturnSeq();

        // Keeps the byte through every reply that comes for it, and drops them: for requests whose echoes nobody
        // reads, so that none of them can complete another command.
        void AbsorbReplies();

        // 0, QIVCMDRET_NOT_SENT at the deadline or QIVCMDRET_CANCELLED on the stop. After 0, Data is the reply's.
        int waitResult(const std::stop_token& stop, Qiv::Deadline deadline);
        Qiv::ByteView Data() const { return *m_reply; }

    private:
        friend class CNvrReplies;

        CNvrReplies& m_replies;
        tagNvrSeq m_wanted;
        bool m_bHasSeq = true;
        bool m_bAbsorbs = false;
        std::optional<Qiv::Bytes> m_reply;
    };

    void Deliver(uint8_t seq, int type, Qiv::ByteView data);

private:
    std::optional<uint8_t> TakeSeq();

    std::mutex m_mutex;
    Qiv::CCondition m_delivered;
    std::vector<CExpected*> m_expected; // oldest first
    uint8_t m_seqCounter = 0;
};

} // namespace QivSdk
