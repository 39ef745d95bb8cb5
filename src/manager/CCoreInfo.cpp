#include "manager/CCoreInfo.h"

#include <algorithm>

namespace {

bool WaitsOn(const _CORE_INFO_& record, const I_Sock* page)
{
    return record.port == 0 && record.page.lock().get() == page;
}

} // namespace

void CCoreInfo::Add(const _CORE_INFO_& record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
}

bool CCoreInfo::Find(uint64_t groupId, _CORE_INFO_* record) const
{
    std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find(m_records, groupId, &_CORE_INFO_::groupId);
    if (found == m_records.end())
        return false;
    *record = *found;
    return true;
}

std::optional<_CORE_INFO_> CCoreInfo::Assign(uint32_t groupId, uint32_t port)
{
    std::lock_guard lock(m_mutex);

    // The newest first: an older request may have lost its core, and would then take every later one's.
    const auto waiting = std::find_if(m_records.rbegin(), m_records.rend(), [&](const _CORE_INFO_& record) {
        return record.groupId == groupId && record.port == 0;
    });
    if (waiting == m_records.rend())
        return std::nullopt;

    const _CORE_INFO_ assigned{port, waiting->page, groupId};
    m_records.erase(std::prev(waiting.base()));
    // A core that had this port before has died without a word.
    std::erase_if(m_records, [&](const _CORE_INFO_& record) { return record.port == port; });
    m_records.push_back(assigned);
    return assigned;
}

void CCoreInfo::Delete(uint64_t groupId, uint32_t port)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_records,
                  [&](const _CORE_INFO_& record) { return record.groupId == groupId && record.port == port; });
}

void CCoreInfo::Withdraw(uint32_t groupId, const I_Sock* page)
{
    std::lock_guard lock(m_mutex);
    const auto waiting = std::find_if(m_records.rbegin(), m_records.rend(), [&](const _CORE_INFO_& record) {
        return record.groupId == groupId && WaitsOn(record, page);
    });
    if (waiting != m_records.rend())
        m_records.erase(std::prev(waiting.base()));
}

void CCoreInfo::Forget(const I_Sock* page)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_records, [&](const _CORE_INFO_& record) { return WaitsOn(record, page); });
}
