// Sockets, interfaces and threads.
#include "idlink/platform.h"
#include "base/Socket.h"

#include "base/Text.h"
#include "idlink/session/Host.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

using namespace Qiv;
using namespace Qiv::IdLink;

namespace {

constexpr int kFailed = -1;
constexpr int kLeastSendBuffer = 64000;
constexpr int kConnectUserValue = 1;

bool SetOption(int fd, int name, int value)
{
    return ::setsockopt(fd, SOL_SOCKET, name, &value, sizeof value) == 0;
}

IDLINK_DNS_RESULT LookUp(const std::string& name)
{
    const Resolution found = Resolve(name);
    IDLINK_DNS_RESULT result{};
    CopyText(result.name, name);
    result.error = found.error;
    for (const uint32_t ip : found.ips) {
        if (result.count < std::ssize(result.addresses))
            result.addresses[result.count++] = Address{ip, 0}.ToSockaddr();
    }
    return result;
}

} // namespace

int idlink_Sock_Init()
{
    return 1;
}

void idlink_Sock_DeInit() {}

// Linux has no socket option against SIGPIPE, so each send of the library asks for none.
int idlink_Sock_Open(int kind, int, int, int blocking)
{
    if (kind == IDLINK_SOCK_TCP)
        return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    return kind == IDLINK_SOCK_UDP ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : kFailed;
}

int idlink_Sock_Close(int fd)
{
    return ::close(fd);
}

int idlink_Sock_SetOpt(int fd, int broadcast, int sendBuffer, int receiveBuffer)
{
    if (broadcast && !SetOption(fd, SO_BROADCAST, 1))
        return kFailed;
    return SetOption(fd, SO_RCVBUF, receiveBuffer) && SetOption(fd, SO_SNDBUF, std::max(sendBuffer, kLeastSendBuffer))
               ? 0
               : -2;
}

int idlink_Sock_Bind(int fd, int kind, uint16_t port)
{
    if (kind != IDLINK_SOCK_UDP && kind != IDLINK_SOCK_TCP)
        return 0;
    return Net::Bind(fd, Net::MakeAddress(INADDR_ANY, port)) ? 0 : kFailed;
}

int idlink_Sock_Listen(int fd, int kind, uint16_t backlog)
{
    return kind == IDLINK_SOCK_TCP ? ::listen(fd, backlog) : kFailed;
}

int idlink_Sock_Accept(int fd, int kind, sockaddr* address, socklen_t* length)
{
    return kind == IDLINK_SOCK_TCP ? ::accept4(fd, address, length, SOCK_NONBLOCK | SOCK_CLOEXEC) : kFailed;
}

int idlink_Sock_Connect(int fd, int kind, int, const sockaddr_in* address, IDLINK_SocketCallback callback,
                        void* userData)
{
    if (kind != IDLINK_SOCK_TCP || !address || !callback)
        return kFailed;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address), sizeof *address) == 0)
        callback(fd, kConnectUserValue, 0, userData);
    else if (errno != EINPROGRESS ||
             idlink_SockMng_AddToCBFunc(fd, kConnectUserValue, IDLINK_WATCH_CONNECT, callback, userData) != 0)
        return kFailed;
    return 1;
}

int idlink_Sock_Shutdown(int fd, int how)
{
    return ::shutdown(fd, how);
}

int idlink_Sock_IsSupportV6()
{
    return 0;
}

int idlink_Sock_getsockname(int fd, sockaddr* address, socklen_t* length)
{
    return ::getsockname(fd, address, length);
}

int idlink_Net_GetInterfaceInfo(InterfaceInfo* info)
try {
    const auto interfaces = ReadInterfaces();
    if (!info || !interfaces)
        return kFailed;
    *info = {};
    const Mac& mac = interfaces->mac;
    std::ranges::copy(mac, info->mac);
    CopyText(info->macText, Format("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]));
    for (const Interfaces::Entry& entry : interfaces->addresses) {
        info->addresses[info->count] = htonl(entry.ip);
        info->netmasks[info->count++] = htonl(entry.netmask);
    }
    return info->count;
} catch (const std::bad_alloc&) {
    return kFailed;
}

int idlink_Net_IsNetworkReachable()
{
    return 1;
}

pthread_t idlink_Net_DnsResolve(const IDLINK_DNS_REQUEST* request, void (*callback)(const IDLINK_DNS_RESULT*))
try {
    if (!request || !request->names || !callback)
        return {};
    std::vector<std::string> names;
    for (const auto& name : std::span(request->names, request->count))
        names.emplace_back(FieldText(name));
    std::thread thread([names = std::move(names), callback] {
        for (const std::string& name : names) {
            const IDLINK_DNS_RESULT result = LookUp(name);
            callback(&result);
        }
    });
    const pthread_t handle = thread.native_handle();
    thread.detach();
    return handle;
} catch (const std::exception&) {
    return {};
}

pthread_t idlink_platform_CreateTask(int* error, void* (*body)(void*), void* argument, int detach, int)
{
    pthread_t thread{};
    const bool isCreated = body && ::pthread_create(&thread, nullptr, body, argument) == 0;
    const bool staysAttached = isCreated && detach && ::pthread_detach(thread) != 0;
    if (error)
        *error = !isCreated ? kFailed : staysAttached ? -2 : 0;
    return isCreated ? thread : static_cast<pthread_t>(kFailed);
}

void idlink_platform_WaitForTaskExit(pthread_t thread)
{
    if (thread != static_cast<pthread_t>(kFailed))
        ::pthread_join(thread, nullptr);
}

int idlink_platform_CreateMemPool()
{
    return kFailed;
}

int idlink_platform_rwlock_init(pthread_rwlock_t* lock)
{
    return lock ? ::pthread_rwlock_init(lock, nullptr) : kFailed;
}

int idlink_platform_rwlock_destroy(pthread_rwlock_t* lock)
{
    return lock ? ::pthread_rwlock_destroy(lock) : kFailed;
}

void idlink_platform_srand()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

int idlink_platform_rand()
{
    return std::rand();
}

int LogError(int, const char*, int, int code)
{
    return code;
}

int RDT_LogError(int, const char*, int, int code)
{
    return code;
}

void IDLINK_LogFile_FullPath(const char*, unsigned) {}

void LogFile_rdtapi(const char*) {}
