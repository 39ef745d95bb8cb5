#pragma once

#include "base/CFd.h"
#include "platform/Process.h"
#include "websocket/I_Sock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One request for a core. It waits, with port 0, until a core of its group reports; then it stands for that core.
struct _CORE_INFO_ {
    uint32_t port = 0;
    std::weak_ptr<I_Sock> page; // the connection that asked
    uint32_t groupId = 0;
};

// A core that the manager started, known by the secret that it was given, until it is reaped.
struct tagCoreChild {
    enum State { Starting, Ready, Stopped };

    std::string secret;
    uint32_t groupId = 0;
    State state = Starting;
    bool launched = false;
    // Once launched. The handle is shared so that the core can be signalled after the record lock is let go, when the
    // record may be gone: its descriptor must not have been closed and its number given to another.
    int pid = 0;
    std::shared_ptr<const Qiv::CFd> process;
};

// The requests that wait, the cores that run and the cores that were started. Safe from any thread.
class CCoreInfo {
public:
    // What became of a core's notice.
    enum class Notice {
        Foreign, // from no core that we started, or not for that core's group
        Accepted,
        Late, // from a core that was told to end, which gets no page
    };

    void Add(const _CORE_INFO_& record);

    // The group's first record.
    bool Find(uint64_t groupId, _CORE_INFO_* record) const;

    // Gives a core that is ready to a waiting request of its group, and returns that request.
    std::optional<_CORE_INFO_> Assign(uint32_t groupId, uint32_t port);

    // Removes the record of the group's core at that port.
    void Delete(uint64_t groupId, uint32_t port);

    // Removes the page's newest waiting request for the group.
    void Withdraw(uint32_t groupId, const I_Sock* page);

    // Removes every request that waits on the page, and ends the cores that would then start for nobody.
    void Forget(const I_Sock* page);

    // A core about to be started, and its start. A core that could not be started is dropped. No core is added, and
    // false returned, while `limit` are known: started, starting or ended but not yet reaped.
    bool AddChild(uint32_t groupId, const std::string& secret, size_t limit);
    void Launched(const std::string& secret, Qiv::ChildProcess process);
    void DropChild(const std::string& secret);
    // Forgets the core of that number, once it has been reaped. A core without a handle is known by nothing else.
    void Reaped(int pid);

    // A core's readiness: gives it to a waiting request of its group, which is returned, as Assign does.
    Notice Ready(std::string_view secret, uint32_t groupId, uint32_t port, std::optional<_CORE_INFO_>& request);
    // A core's departure: removes its record as Delete does.
    Notice Leaving(std::string_view secret, uint32_t groupId, uint32_t port);

private:
    // A core to tell to end, once the record lock is let go: no log line or signal waits while it is held.
    struct Ending {
        uint32_t groupId;
        std::shared_ptr<const Qiv::CFd> process;
    };

    tagCoreChild* FindChild(std::string_view secret, uint32_t groupId);
    // Never more cores start for a group than requests wait there: the newest of the others, which the caller ends,
    // count as stopped. A core without a handle cannot be told to end: it ends by itself, with no page.
    std::vector<Ending> Trim(uint32_t groupId);
    static void End(const std::vector<Ending>& cores);

    mutable std::mutex m_mutex;
    std::vector<_CORE_INFO_> m_records;
    std::vector<tagCoreChild> m_children;
};
