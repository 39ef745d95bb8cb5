#pragma once

#include <atomic>
#include <cstdint>

namespace QivSdk {

enum DEVTYPE : int {
    DEVTYPE_IPC = 0,
    DEVTYPE_NVR = 1,
};

// The base of every device object: what the handle registry needs to manage its life without knowing its kind.
// Only the registry calls these operations, and it reads and changes the counts under its own lock.
class CApiRef {
public:
    explicit CApiRef(DEVTYPE type) : m_type(type) {}
    CApiRef(const CApiRef&) = delete;
    CApiRef& operator=(const CApiRef&) = delete;
    virtual ~CApiRef() = default;

    // The use count: calls in flight. Each operation returns the count after it; 0 stays 0.
    virtual uint32_t Ref() { return ++m_uses; }
    virtual uint32_t UnRef() { return m_uses > 0 ? --m_uses : 0; }
    virtual uint32_t GetRef() const { return m_uses; }

    // The owner count: holders of the handle. At 0 the handle is dead.
    virtual uint32_t ARef() { return ++m_owners; }
    virtual uint32_t UnARef() { return m_owners > 0 ? --m_owners : 0; }
    virtual uint32_t GetARef() const { return m_owners; }

    virtual DEVTYPE GetDevType() const { return m_type; }

    // Takes the snapshot lock and returns 1, or returns 0 at once while another snapshot holds it.
    virtual int TryToSnap() { return m_snapping.exchange(true) ? 0 : 1; }
    virtual int UnlockSnap()
    {
        m_snapping = false;
        return 0;
    }

    // Frees what the device holds. Called once, without the registry's lock, after the last call has ended.
    virtual void Release() {}

    // These three run under the registry's lock: they must not block, and must not call the registry.

    // Makes every wait inside the device end, now and from now on. May be called repeatedly.
    virtual void WillBeRelease() {}
    // Cancels the commands in progress. Always called right before WillBeRelease.
    virtual void CancelAllNetCmd() {}
    // Writes the session's state and returns an SDK result code.
    virtual int GetHandleState(int* /*state*/) { return 0; }

private:
    uint32_t m_uses = 0;
    uint32_t m_owners = 0;
    std::atomic<bool> m_snapping = false;
    const DEVTYPE m_type;
};

} // namespace QivSdk
