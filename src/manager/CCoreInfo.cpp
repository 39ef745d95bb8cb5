#include "manager/CCoreInfo.h"

#include "base/CoreSecret.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <csignal>
#include <set>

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
    std::set<uint32_t> groups;
    std::erase_if(m_records, [&](const _CORE_INFO_& record) {
        if (!WaitsOn(record, page))
            return false;
        groups.insert(record.groupId);
        return true;
    });
    for (const uint32_t groupId : groups)
        Trim(groupId);
}

void CCoreInfo::AddChild(uint32_t groupId, const std::string& secret)
{
    std::lock_guard lock(m_mutex);
    m_children.push_back({.secret = secret, .groupId = groupId});
}

void CCoreInfo::Prune()
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_children, [](const tagCoreChild& child) { return child.launched && Qiv::HasEnded(child.process); });
}

void CCoreInfo::Launched(const std::string& secret, Qiv::CFd process)
{
    std::lock_guard lock(m_mutex);
    const auto child = std::ranges::find(m_children, secret, &tagCoreChild::secret);
    if (child == m_children.end())
        return;
    child->launched = true;
    child->process = std::move(process);
    // The page may have left while the core was being started.
    Trim(child->groupId);
}

void CCoreInfo::DropChild(const std::string& secret)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_children, [&](const tagCoreChild& child) { return child.secret == secret; });
}

CCoreInfo::Notice CCoreInfo::Ready(std::string_view secret, uint32_t groupId, uint32_t port,
                                   std::optional<_CORE_INFO_>& request)
{
    {
        std::lock_guard lock(m_mutex);
        tagCoreChild* child = FindChild(secret, groupId);
        if (!child)
            return Notice::Foreign;
        if (child->state == tagCoreChild::Stopped)
            return Notice::Late;
        child->state = tagCoreChild::Ready;
    }
    request = Assign(groupId, port);
    return Notice::Accepted;
}

CCoreInfo::Notice CCoreInfo::Leaving(std::string_view secret, uint32_t groupId, uint32_t port)
{
    {
        std::lock_guard lock(m_mutex);
        tagCoreChild* child = FindChild(secret, groupId);
        if (!child)
            return Notice::Foreign;
        child->state = tagCoreChild::Stopped;
    }
    Delete(groupId, port);
    return Notice::Accepted;
}

tagCoreChild* CCoreInfo::FindChild(std::string_view secret, uint32_t groupId)
{
    const auto child = std::ranges::find_if(
        m_children, [&](const tagCoreChild& candidate) { return Qiv::IsSameSecret(candidate.secret, secret); });
    return child != m_children.end() && child->groupId == groupId ? &*child : nullptr;
}

void CCoreInfo::Trim(uint32_t groupId)
{
    const auto waiting = std::ranges::count_if(
        m_records, [&](const _CORE_INFO_& record) { return record.groupId == groupId && record.port == 0; });
    const auto isStarting = [&](const tagCoreChild& child) {
        return child.groupId == groupId && child.state == tagCoreChild::Starting &&
               !(child.launched && Qiv::HasEnded(child.process));
    };
    auto starting = std::ranges::count_if(m_children, isStarting);
    for (auto child = m_children.rbegin(); starting > waiting && child != m_children.rend(); ++child) {
        if (!isStarting(*child) || !child->launched)
            continue;
        Qiv::SystemLog(Qiv::Severity::Warning, "groupid=%u: ends a core that no page waits for", groupId);
        Qiv::SignalProcess(child->process, SIGTERM);
        child->state = tagCoreChild::Stopped;
        --starting;
    }
}
