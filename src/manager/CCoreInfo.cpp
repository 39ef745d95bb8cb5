#include "manager/CCoreInfo.h"

#include "base/CoreSecret.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <csignal>
#include <iterator>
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
    std::vector<Ending> ending;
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
            std::ranges::move(Trim(groupId), std::back_inserter(ending));
    }
    End(ending);
}

bool CCoreInfo::AddChild(uint32_t groupId, const std::string& secret, size_t limit)
{
    std::lock_guard lock(m_mutex);
    if (m_children.size() >= limit)
        return false;
    m_children.push_back({.secret = secret, .groupId = groupId});
    return true;
}

void CCoreInfo::Reaped(int pid)
{
    std::lock_guard lock(m_mutex);
    // Once reaped, the number may be a new core's already: that one's handle tells it has not ended.
    const auto child = std::ranges::find_if(m_children, [&](const tagCoreChild& candidate) {
        return candidate.launched && candidate.pid == pid && Qiv::HasEnded(*candidate.process);
    });
    if (child != m_children.end())
        m_children.erase(child);
}

void CCoreInfo::Launched(const std::string& secret, Qiv::ChildProcess process)
{
    std::vector<Ending> ending;
    {
        std::lock_guard lock(m_mutex);
        const auto child = std::ranges::find(m_children, secret, &tagCoreChild::secret);
        if (child == m_children.end())
            return;
        // A core reaped before its number was known here is told of by nothing else. Reaping takes this lock after
        // it, so a core that is unreaped now will be told of.
        if (!Qiv::IsUnreaped(process.pid)) {
            m_children.erase(child);
            return;
        }
        child->launched = true;
        child->pid = process.pid;
        child->process = std::make_shared<const Qiv::CFd>(std::move(process.handle));
        // The page may have left while the core was being started.
        ending = Trim(child->groupId);
    }
    End(ending);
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

std::vector<CCoreInfo::Ending> CCoreInfo::Trim(uint32_t groupId)
{
    const auto waiting = std::ranges::count_if(
        m_records, [&](const _CORE_INFO_& record) { return record.groupId == groupId && record.port == 0; });
    const auto isStarting = [&](const tagCoreChild& child) {
        return child.groupId == groupId && child.state == tagCoreChild::Starting &&
               !(child.launched && Qiv::HasEnded(*child.process));
    };
    auto starting = std::ranges::count_if(m_children, isStarting);
    std::vector<Ending> ending;
    for (auto child = m_children.rbegin(); starting > waiting && child != m_children.rend(); ++child) {
        if (!isStarting(*child) || !child->launched || !*child->process)
            continue;
        ending.push_back({groupId, child->process});
        child->state = tagCoreChild::Stopped;
        --starting;
    }
    return ending;
}

void CCoreInfo::End(const std::vector<Ending>& cores)
{
    for (const Ending& core : cores) {
        Qiv::SystemLog(Qiv::Severity::Warning, "groupid=%u: ends a core that no page waits for", core.groupId);
        Qiv::SignalProcess(*core.process, SIGTERM);
    }
}
