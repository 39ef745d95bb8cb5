#include "p2p/io/CResolver.h"

#include <netdb.h>
#include <pthread.h>

#include <system_error>
#include <thread>

namespace Qiv::P2p {
namespace {

std::vector<CAddress> LookUp(const std::string& host, uint16_t port, int family)
{
    const addrinfo hints{.ai_family = family, .ai_socktype = SOCK_DGRAM};
    addrinfo* first = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &first) != 0)
        return {};
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(first, ::freeaddrinfo);

    std::vector<CAddress> addresses;
    for (const addrinfo* entry = first; entry; entry = entry->ai_next)
        addresses.push_back(CAddress(entry->ai_addr).WithPort(port));
    return addresses;
}

} // namespace

struct CResolver::Query {
    Query(CEventLoop& loop, Handler onDone) : handler(std::move(onDone)), done(loop, [this] { handler(addresses); }) {}

    void Finish(std::vector<CAddress> found)
    {
        addresses = std::move(found);
        done.Arm(0s);
    }

    Handler handler;
    std::vector<CAddress> addresses;
    CTimer done;
};

CResolver::CResolver(CEventLoop& loop, const std::string& host, uint16_t port, int family, Handler handler)
    : m_query(std::make_shared<Query>(loop, std::move(handler)))
{
    if (const auto literal = CAddress::Parse(host, port)) {
        const bool fits = family == AF_UNSPEC || family == literal->Family();
        m_query->Finish(fits ? std::vector{*literal} : std::vector<CAddress>());
        return;
    }

    // The system's resolver cannot be interrupted, so nobody waits for this thread. It owns all that it touches.
    const auto resolve = [weakQuery = std::weak_ptr(m_query), host, port, family] {
        ::pthread_setname_np(::pthread_self(), "get_addr_info");
        std::vector<CAddress> found = LookUp(host, port, family);
        const Lock lock(LibraryMutex());
        if (const auto query = weakQuery.lock())
            query->Finish(std::move(found));
    };
    try {
        std::thread(resolve).detach();
    } catch (const std::system_error&) {
        m_query->Finish({});
    }
}

} // namespace Qiv::P2p
