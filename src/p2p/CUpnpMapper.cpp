#include "p2p/CUpnpMapper.h"

#include "base/Poll.h"
#include "base/Socket.h"
#include "base/Text.h"
#include "p2p/io/CAddress.h"
#include "p2p/io/Log.h"
#include "p2p/io/Random.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>

#include <memory>

namespace Qiv::P2p {
namespace {

using namespace std::chrono_literals;

constexpr auto kSearchTime = 2s;
constexpr auto kSearchInterval = 60s;
constexpr uint16_t kFirstPort = 1000;
constexpr int kMaxRefusals = 3;
constexpr int kConnectedGateway = 1;
constexpr size_t kMaxLocations = 8;

constexpr const char* kSsdpHost = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
constexpr const char* kSearchTargets[] = {"device:InternetGatewayDevice:1", "service:WANIPConnection:1",
                                          "service:WANPPPConnection:1"};

std::string_view LocationIn(std::string_view answer)
{
    constexpr std::string_view kHeader = "location:";
    for (const std::string_view line : Split(answer, '\n')) {
        if (EqualsNoCase(line.substr(0, kHeader.size()), kHeader))
            return Trim(line.substr(kHeader.size()));
    }
    return {};
}

// The description URLs of the gateways that answer. miniupnpc's own search cannot be interrupted, and would hold up the
// end of the program for seconds.
std::vector<std::string> SearchGateways(const std::stop_token& stop)
{
    const CFd fd = Net::OpenSocket(SOCK_DGRAM);
    const Deadline deadline = After(kSearchTime);
    sockaddr_storage group;
    const socklen_t groupSize = CAddress::Parse(kSsdpHost, kSsdpPort)->ToSockaddr(group);
    for (const char* target : kSearchTargets) {
        const std::string search = Format("M-SEARCH * HTTP/1.1\r\nHOST: %s:%d\r\nST: urn:schemas-upnp-org:%s\r\n"
                                          "MAN: \"ssdp:discover\"\r\nMX: 2\r\n\r\n",
                                          kSsdpHost, kSsdpPort, target);
        ::sendto(fd.Get(), search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&group), groupSize);
    }

    std::vector<std::string> locations;
    while (locations.size() < kMaxLocations && WaitReadable(fd.Get(), stop, deadline) == PollResult::Ready) {
        char answer[1536];
        const ssize_t size = ::recv(fd.Get(), answer, sizeof answer, 0);
        const std::string_view location = LocationIn(TextOf(answer, std::max<ssize_t>(size, 0)));
        if (!location.empty() && std::ranges::count(locations, location) == 0)
            locations.emplace_back(location);
    }
    return locations;
}

} // namespace

bool CUpnpMapper::Start()
{
    return m_thread.Start("p2p_upnp", std::bind_front(&CUpnpMapper::Run, this));
}

void CUpnpMapper::Run(const std::stop_token& stop)
{
    P2P_LOG("p2p_upnp", "p2p_upnp_thread begin");
    while (!stop.stop_requested()) {
        const auto serve = [&](const std::string& location) { return stop.stop_requested() || Serve(location, stop); };
        if (std::ranges::none_of(SearchGateways(stop), serve))
            PauseUntil(stop, After(kSearchInterval));
    }
    P2P_LOG("p2p_upnp", "p2p_upnp_thread end");
}

// Maps ports until a stop or repeated refusals. False when the device is no connected gateway.
bool CUpnpMapper::Serve(std::string location, const std::stop_token& stop)
{
    UPNPDev device{};
    device.descURL = location.data();
    UPNPUrls urls{};
    const std::unique_ptr<UPNPUrls, decltype(&FreeUPNPUrls)> urlsOwner(&urls, FreeUPNPUrls);
    IGDdatas services{};
    char lanAddress[64] = "";
    if (UPNP_GetValidIGD(&device, &urls, &services, lanAddress, sizeof lanAddress) != kConnectedGateway)
        return false;

    if (m_port == 0)
        m_port = static_cast<uint16_t>(kFirstPort + RandomNumber() % (UINT16_MAX - kFirstPort));
    m_pool.SetGatewayKnown(true);
    for (int refusals = 0; refusals < kMaxRefusals && m_pool.WaitForNeed(stop);) {
        const std::string port = std::to_string(m_port);
        const bool mapped = UPNP_AddPortMapping(urls.controlURL, services.first.servicetype, port.c_str(), port.c_str(),
                                                lanAddress, nullptr, "UDP", nullptr, "0") == UPNPCOMMAND_SUCCESS;
        refusals = mapped ? 0 : refusals + 1;
        if (mapped)
            m_pool.Put(m_port);
        if (mapped || refusals == kMaxRefusals)
            NextPort();
    }
    m_pool.SetGatewayKnown(false);
    return true;
}

void CUpnpMapper::NextPort()
{
    m_port = m_port == UINT16_MAX ? kFirstPort : m_port + 1;
}

} // namespace Qiv::P2p
