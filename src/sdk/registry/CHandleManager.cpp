#include "sdk/registry/CHandleManager.h"

#include "base/CCondition.h"
#include "base/CQivLog.h"
#include "sdk/registry/CDevFactory.h"

#include <map>
#include <memory>
#include <mutex>

namespace QivSdk {
namespace {

using namespace std::chrono_literals;

constexpr auto kSlowRelease = 3s;
constexpr auto kSlowReleaseLogPeriod = 520ms;
constexpr auto kShutdownNoticePeriod = 40ms;

enum class SdkState { New, Running, Stopped };

struct Registry {
    CApiRef* Find(uint32_t handle) const
    {
        const auto entry = devices.find(handle);
        return entry == devices.end() ? nullptr : entry->second.get();
    }

    CApiRef* FindLive(uint32_t handle) const
    {
        CApiRef* device = Find(handle);
        return device && device->GetARef() != 0 ? device : nullptr;
    }

    void Unpin(CApiRef& device)
    {
        if (device.UnRef() == 0 && device.GetARef() == 0)
            changed.NotifyAll();
    }

    std::atomic<SdkState> state = SdkState::New;

    std::mutex mutex;        // Guards what follows, and the counts of every device.
    Qiv::CCondition changed; // A dead handle lost its last pin, or a deletion ended.
    std::map<uint32_t, std::unique_ptr<CApiRef>> devices;
    uint32_t lastHandle = 0;
    int deletions = 0;
};

// Never destroyed: an application may exit with handles open and their threads running.
Registry& TheRegistry()
{
    static auto& registry = *new Registry;
    return registry;
}

bool HasType(const CApiRef& device, DEVTYPE type, const char* caller)
{
    if (device.GetDevType() == type)
        return true;
    QIV_LOG_ERROR("%s failed!! handle type error! handleType(%d), argType(%d)", caller, device.GetDevType(), type);
    return false;
}

void EndWaits(CApiRef& device)
{
    device.CancelAllNetCmd();
    device.WillBeRelease();
}

// There is no giving up: a device cannot be freed under a call, and each call's own time-outs bound the wait.
void AwaitLastUnpin(std::unique_lock<std::mutex>& lock, const CApiRef& device)
{
    Qiv::Deadline complaint = Qiv::After(kSlowRelease);
    while (!TheRegistry().changed.Wait(lock, {}, complaint, [&] { return device.GetRef() == 0; })) {
        QIV_LOG_ERROR("Release Handle too long ... Ref:%u", device.GetRef());
        complaint = Qiv::After(kSlowReleaseLogPeriod);
    }
}

} // namespace

void CHandleManager::Init()
{
    TheRegistry().state = SdkState::Running;
}

int CHandleManager::IsInit()
{
    return TheRegistry().state == SdkState::Running ? 1 : 0;
}

int CHandleManager::IsDeInit()
{
    return TheRegistry().state == SdkState::Stopped ? 1 : 0;
}

void CHandleManager::ReleaseInstance()
{
    Registry& registry = TheRegistry();
    registry.state = SdkState::Stopped;

    // The notices are repeated because a handle that is still held can start new commands.
    std::unique_lock lock(registry.mutex);
    const auto allGone = [&] { return registry.devices.empty() && registry.deletions == 0; };
    do {
        for (const auto& [handle, device] : registry.devices)
            EndWaits(*device);
    } while (!registry.changed.Wait(lock, {}, Qiv::After(kShutdownNoticePeriod), allGone));
}

CApiRef* CHandleManager::CreateApiManager(uint32_t& handle, DEVTYPE type)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.lastHandle == UINT32_MAX)
        return nullptr;
    handle = ++registry.lastHandle;

    std::unique_ptr<CApiRef> device(CDevFactory::CreateDev(type));
    if (!device)
        return nullptr;
    device->ARef();
    return (registry.devices[handle] = std::move(device)).get();
}

void CHandleManager::DeleteApiManager(uint32_t handle, DEVTYPE type)
{
    Registry& registry = TheRegistry();
    std::unique_lock lock(registry.mutex);
    CApiRef* device = registry.Find(handle);
    if (!device)
        return;
    if (device->GetDevType() != type)
        QIV_LOG_ERROR("Check Release API Handle err, handleType(%d), argType(%d)", device->GetDevType(), type);
    if (device->GetARef() == 0 || device->UnARef() != 0)
        return;

    EndWaits(*device);
    ++registry.deletions;
    AwaitLastUnpin(lock, *device);
    std::unique_ptr<CApiRef> owned = std::move(registry.devices.extract(handle).mapped());

    lock.unlock();
    owned->Release();
    owned.reset();
    lock.lock();

    --registry.deletions;
    registry.changed.NotifyAll();
}

int CHandleManager::CheckState(uint32_t handle, int* state)
{
    std::lock_guard lock(TheRegistry().mutex);
    CApiRef* device = TheRegistry().FindLive(handle);
    return device ? device->GetHandleState(state) : QIVCMDRET_HANDLE_ERROR;
}

int CHandleManager::RetainHandle(uint32_t handle, int* state)
{
    std::lock_guard lock(TheRegistry().mutex);
    CApiRef* device = TheRegistry().FindLive(handle);
    if (!device)
        return QIVCMDRET_HANDLE_ERROR;
    device->ARef();
    return device->GetHandleState(state);
}

CApiRef* CHandleManager::GetApiManager(uint32_t handle, DEVTYPE type)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    CApiRef* device = registry.Find(handle);
    if (!device) {
        QIV_LOG_ERROR("GetApiManager failed!! handle error! %d %d", static_cast<int>(handle),
                      static_cast<int>(registry.lastHandle));
        return nullptr;
    }
    if (device->GetARef() == 0 || !HasType(*device, type, "GetApiManager"))
        return nullptr;
    device->Ref();
    return device;
}

int CHandleManager::ReleaseApiManager(uint32_t handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (CApiRef* device = registry.Find(handle))
        registry.Unpin(*device);
    return 0;
}

CApiRef* CHandleManager::GetApiManagerOfSnap(uint32_t handle, QIV_BOOL& valid, DEVTYPE type)
{
    std::lock_guard lock(TheRegistry().mutex);
    CApiRef* device = TheRegistry().FindLive(handle);
    if (!device || !HasType(*device, type, "GetApiManagerOfSnap"))
        return nullptr;
    valid = QIV_TRUE;
    if (!device->TryToSnap())
        return nullptr;
    device->Ref();
    return device;
}

void CHandleManager::ReleaseApiManagerOfSnap(uint32_t handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (CApiRef* device = registry.Find(handle)) {
        device->UnlockSnap();
        registry.Unpin(*device);
    }
}

} // namespace QivSdk
