// The C interface: start and stop, dispatch, and NAT detection.
#include "base/Text.h"
#include "p2p/Library.h"
#include "p2p/io/Log.h"
#include "p2p/io/Status.h"

#include <atomic>
#include <system_error>

namespace Qiv::P2p {
namespace {

// Keeps a start and a stop apart while the library's lock is released.
constinit std::mutex g_lifeMutex;

// Never destroyed: the threads may still run while the process exits.
std::shared_ptr<Library>& Instance()
{
    static auto* const instance = new std::shared_ptr<Library>;
    return *instance;
}

void Stop()
{
    Lock lock(LibraryMutex());
    const std::shared_ptr<Library> library = std::move(Instance());
    if (!library)
        return;
    P2P_LOG("p2p_uninit", "p2p_uninit begin");
    library->transports.clear();
    for (const auto& [handle, requester] : std::exchange(library->requesters, {}))
        library->runtime.Forget(handle);
    for (const auto& [handle, detector] : std::exchange(library->natDetectors, {}))
        library->runtime.Forget(handle);
    library->runtime.RequestStop();

    lock.unlock();
    library->runtime.Join();
    lock.lock();
    P2P_LOG("pj_p2p_uninit", "p2p_uninit end");
}

int Start()
{
    try {
        const Lock lock(LibraryMutex());
        Instance() = std::make_shared<Library>();
        return Instance()->runtime.Start() ? P2P_SUCCESS : SystemStatus(EAGAIN);
    } catch (const std::system_error&) {
        return P2P_SOCK_PAIR_ERROR; // the descriptors by which the worker is woken
    } catch (const std::exception&) {
        return P2P_EUNKNOWN;
    }
}

struct DispatchCaller {
    p2p_dispatch_cb callback;
    void* userData;
    p2p_dispatch_requester** requester;
};

int StartDispatch(Bytes packet, const char* list, const DispatchCaller& caller)
{
    return WithLibrary([&](Library& library, Lock&) {
        P2P_LOG("p2p_ds", "create_p2p_dispatch_requester begin");
        const auto servers = ReadServerList(list);
        if (!servers) {
            P2P_LOG("p2p_ds", "create_p2p_dispatch_requester parse_multi_addr %s end", list);
            return P2P_EINVAL;
        }
        const Handle handle = NewHandle();
        auto* requester = *caller.requester = ToPointer<p2p_dispatch_requester>(handle);

        // The requester holds the text through `done`, and so does a callback that destroys its own requester.
        const auto text = std::make_shared<std::string>();
        const auto done = [=, &runtime = library.runtime](const DispatchReply& reply, int family) {
            *text = reply.host + '\n' + std::to_string(family);
            runtime.Notify({handle, 0, [=] {
                                caller.callback(requester, reply.result, caller.userData,
                                                family == AF_UNSPEC ? nullptr : text->data(), reply.port, reply.value);
                            }});
        };
        library.requesters.try_emplace(handle, requester, library.runtime.Loop(), *servers, std::move(packet), done);
        P2P_LOG("p2p_ds", "create_p2p_dispatch_requester end");
        return P2P_SUCCESS;
    });
}

} // namespace

std::shared_ptr<Library> RunningLibrary()
{
    return Instance();
}

Handle NewHandle()
{
    static Handle last = 0;
    return ++last;
}

} // namespace Qiv::P2p

using namespace Qiv;
using namespace Qiv::P2p;

int p2p_init(p2p_log_cb log_cb)
{
    if (p2p_is_inited())
        return P2P_SUCCESS; // Also keeps a callback from waiting for a stop that waits for it.
    const std::lock_guard life(g_lifeMutex);
    if (p2p_is_inited())
        return P2P_SUCCESS;

    SetLogSink(log_cb);
    SetLogLevel(kInfo); // whatever was set before
    P2P_LOG("pj_p2p_init", "pj_p2p_init begin,version:%s", p2p_get_ver());
    const int status = Start();
    if (status == P2P_SUCCESS)
        P2P_LOG("pj_p2p_init", "pj_p2p_init end");
    else
        Stop();
    return status;
}

void p2p_uninit(void)
{
    // A thread cannot join itself.
    if (WithLibrary(
            [](Library& library, Lock&) { return library.runtime.IsOwnThread() ? P2P_EINVALIDOP : P2P_SUCCESS; }))
        return;
    const std::lock_guard life(g_lifeMutex);
    Stop();
    SetLogSink(nullptr);
}

int p2p_is_inited(void)
{
    const Lock lock(LibraryMutex());
    return RunningLibrary() != nullptr;
}

void p2p_log_set_level(int level)
{
    SetLogLevel(level);
}

const char* p2p_get_ver(void)
{
    return "1.4.009";
}

p2p_str p2p_strerror(int status, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return {buffer, 0};
    CopyText({buffer, static_cast<size_t>(size)}, StatusText(status));
    return {buffer, static_cast<long>(TextOf(buffer).size())};
}

int p2p_query_dispatch_server(const char* uid, const char* servers, void* user_data, p2p_dispatch_cb callback,
                              p2p_dispatch_requester** requester)
{
    if (!requester || !servers || !uid || !callback || TextOf(uid).size() >= kDispatchIdSize)
        return P2P_EINVAL;
    P2P_LOG("p2p_ds", "p2p_query_dispatch_server %s %s", uid, servers);
    return StartDispatch(DispatchQuery(uid), servers, {callback, user_data, requester});
}

int p2p_request_dispatch_server(const char* id, const char* value, const char* servers, void* user_data,
                                p2p_dispatch_cb callback, p2p_dispatch_requester** requester)
{
    if (!requester || !servers || !id || !value || !callback || TextOf(id).size() >= kDispatchIdSize ||
        TextOf(value).size() >= kDispatchValueSize)
        return P2P_EINVAL;
    // The value may be what the device proves itself with.
    P2P_LOG("p2p_ds", "p2p_request_dispatch_server %s *** %s", id, servers);
    return StartDispatch(DispatchRegistration(id, value), servers, {callback, user_data, requester});
}

void destroy_p2p_dispatch_requester(p2p_dispatch_requester* requester)
{
    WithLibrary([handle = ToHandle(requester)](Library& library, Lock& lock) {
        if (library.requesters.contains(handle)) {
            P2P_LOG("p2p_ds", "destroy_p2p_dispatch_requester %p", ToPointer<void>(handle));
            library.requesters.erase(handle);
            library.runtime.Forget(handle);
        }
        library.runtime.AwaitCallbacks(lock, handle);
        return P2P_SUCCESS;
    });
}

int p2p_nat_type_detect(const char* stun_server, unsigned short port, p2p_nat_type_cb callback, void* user_data)
{
    if (!stun_server || !callback)
        return P2P_EINVAL;
    return WithLibrary([&](Library& library, Lock&) {
        const Handle handle = NewHandle();
        const auto done = [=, &library](int status, int natType) {
            library.runtime.Notify({handle, 0, std::bind_front(callback, status, natType, user_data),
                                    [&library, handle] { library.natDetectors.erase(handle); }});
        };
        library.natDetectors.try_emplace(handle, library.runtime.Loop(), stun_server, port, done);
        return P2P_SUCCESS;
    });
}
