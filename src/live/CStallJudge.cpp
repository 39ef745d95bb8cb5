/*
 * Keeps a sliding window of samples and compares its newest with its oldest. Start drops whatever
 * an earlier run left and must come first: without a sample, Next gives kNever and TakesNothing
 * ignores what it is handed.
 */
#include "live/CStallJudge.h"

namespace Qiv::Live {

void CStallJudge::Start(const Sample& first)
{
    m_samples.assign({first});
}

Deadline CStallJudge::Next() const
{
    if (m_samples.empty())
        return kNever;
    const Sample& last = m_samples.back();
    const bool waited = m_samples.size() > 1 && m_samples[m_samples.size() - 2].waits != last.waits;
    return last.at + (last.waiting > 0 || last.waitsNow || waited ? kEvery : kCalm);
}

bool CStallJudge::TakesNothing(const Sample& now)
{
    if (m_samples.empty())
        return false;
    m_samples.push_back(now);
    // The front goes only while the second is old enough too, so the front stays the latest sample
    // at least kSpan back: of samples at 0, 0.25 and 5.25 s, the first is dropped.
    while (m_samples.size() > 1 && m_samples[1].at <= now.at - kSpan)
        m_samples.pop_front();
    const Sample& then = m_samples.front();
    if (then.at > now.at - kSpan)
        return false;

    const uint64_t taken = now.taken - then.taken;
    const uint64_t offered = now.ours - then.ours;
    if (taken == 0 && then.waiting > 0 && now.waiting > 0)
        return true;
    // A stream asked for again has not begun, but what waits for the player is still to be taken.
    if (taken < offered / 10 && BackloggedThroughout())
        return true;
    return !now.begun && offered == 0 && now.others != then.others;
}

bool CStallJudge::BackloggedThroughout() const
{
    for (size_t i = 1; i < m_samples.size(); ++i) {
        const Sample& before = m_samples[i - 1];
        const Sample& after = m_samples[i];
        if (!before.waitsNow && !after.waitsNow && before.waits == after.waits)
            return false;
    }
    return true;
}

} // namespace Qiv::Live
