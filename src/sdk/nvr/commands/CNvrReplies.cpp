#include "sdk/nvr/commands/CNvrReplies.h"

#include "sdk/nvr/protocol/NvrFrame.h"

#include <algorithm>

namespace QivSdk {

using Protocol::NVR::kFirstCommandKeyByte;

CNvrReplies::CExpected::CExpected(CNvrReplies& replies, uint8_t seq, int type)
    : m_replies(replies), m_wanted{seq, type, false}
{
    std::lock_guard lock(replies.m_mutex);
    replies.m_expected.push_back(this);
}

CNvrReplies::CExpected::CExpected(CNvrReplies& replies, int type, bool anySeq) : m_replies(replies)
{
    std::lock_guard lock(replies.m_mutex);
    const std::optional<uint8_t> seq = replies.TakeSeq();
    m_wanted = {seq.value_or(0), type, anySeq};
    m_bHasSeq = seq.has_value();
    if (m_bHasSeq)
        replies.m_expected.push_back(this);
}

CNvrReplies::CExpected::~CExpected()
{
    std::lock_guard lock(m_replies.m_mutex);
    std::erase(m_replies.m_expected, this);
}

void CNvrReplies::CExpected::ReturnSeq()
{
    std::lock_guard lock(m_replies.m_mutex);
    std::erase(m_replies.m_expected, this);
    if (m_bHasSeq && m_replies.m_seqCounter == static_cast<uint8_t>(Seq() + 1))
        m_replies.m_seqCounter = Seq();
}

void CNvrReplies::CExpected::AbsorbReplies()
{
    std::lock_guard lock(m_replies.m_mutex);
    m_bAbsorbs = true;
}

int CNvrReplies::CExpected::waitResult(const std::stop_token& stop, Qiv::Deadline deadline)
{
    std::unique_lock lock(m_replies.m_mutex);
    if (m_replies.m_delivered.Wait(lock, stop, deadline, [this] { return m_reply.has_value(); }))
        return QIVCMDRET_OK;
    return stop.stop_requested() ? QIVCMDRET_CANCELLED : QIVCMDRET_NOT_SENT;
}

// The bytes below the first belong to the login and the live channels. One that a slow command still holds is passed
// over.
std::optional<uint8_t> CNvrReplies::TakeSeq()
{
    for (int tries = kFirstCommandKeyByte; tries <= UINT8_MAX; ++tries) {
        const uint8_t seq = std::max(m_seqCounter, kFirstCommandKeyByte);
        m_seqCounter = static_cast<uint8_t>(seq + 1);
        if (std::ranges::none_of(m_expected, [seq](const CExpected* expected) { return expected->Seq() == seq; }))
            return seq;
    }
    return std::nullopt;
}

void CNvrReplies::Deliver(uint8_t seq, int type, Qiv::ByteView data)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find_if(m_expected, [&](const CExpected* expected) {
        return expected->m_wanted.type == type && (expected->m_wanted.anySeq || expected->Seq() == seq);
    });
    if (found == m_expected.end() || (*found)->m_bAbsorbs)
        return;
    (*found)->m_reply = Qiv::ToBytes(data);
    m_expected.erase(found);
    m_delivered.NotifyAll();
}

} // namespace QivSdk
