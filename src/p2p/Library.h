// What the functions of the C interface share.
#pragma once

#include "p2p/CDispatchRequester.h"
#include "p2p/CNatDetector.h"
#include "p2p/CTransport.h"

namespace Qiv::P2p {

// All that exists between p2p_init and p2p_uninit.
struct Library {
    CRuntime runtime;
    std::map<Handle, CTransport> transports;
    std::map<Handle, CDispatchRequester> requesters;
    std::map<Handle, CNatDetector> natDetectors;
};

// Both need the library's lock. The first is null while the library is not running.
std::shared_ptr<Library> RunningLibrary();
Handle NewHandle();

template <class Opaque>
Opaque* ToPointer(Handle handle)
{
    return reinterpret_cast<Opaque*>(handle); // NOLINT(performance-no-int-to-ptr): it is never followed
}

inline Handle ToHandle(const void* pointer)
{
    return reinterpret_cast<Handle>(pointer);
}

// Returns `body(library, lock)`, run under the lock. The library's memory lasts even if the body releases the lock.
template <class Body>
int WithLibrary(Body body) noexcept
{
    try {
        Lock lock(LibraryMutex());
        const std::shared_ptr<Library> library = RunningLibrary();
        return library ? body(*library, lock) : P2P_EINVALIDOP;
    } catch (const std::exception&) {
        return P2P_EUNKNOWN;
    }
}

} // namespace Qiv::P2p
