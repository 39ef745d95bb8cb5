#include "DelayLine.h"

#include "base/Poll.h"
#include "support/CChildProcess.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace Qiv::Test {
namespace {

void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

struct Packet {
    Deadline due;
    std::vector<uint8_t> bytes;
};

} // namespace

void EnterNewNetworkNamespace()
{
    Require(::unshare(CLONE_NEWNET) == 0, "no network namespace of its own");
    // Child processes start in this thread's namespace.
    RunCommand({"sysctl", "-q", "-w", "net.ipv4.conf.all.route_localnet=1"});
}

CFd MakeTun(const std::string& name, const std::string& address, const std::string& peer)
{
    CFd device(::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK));
    Require(device.Get() >= 0, "no TUN device");
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
    Require(::ioctl(device.Get(), TUNSETIFF, &request) == 0, "the TUN device cannot be made");
    RunCommand({"sysctl", "-q", "-w", "net.ipv4.conf." + name + ".route_localnet=1"});
    RunCommand({"ip", "address", "add", address, "peer", peer, "dev", name});
    // Room for seconds of packets: a line whose thread a busy machine holds up delays them, as a long line would,
    // rather than losing them.
    RunCommand({"ip", "link", "set", name, "txqueuelen", "10000", "up"});
    return device;
}

CDelayLine::CDelayLine(CFd a, CFd b, std::chrono::milliseconds eachWay)
    : m_a(std::move(a)), m_b(std::move(b)), m_delay(eachWay),
      m_thread([this](const std::stop_token& stop) { Run(stop); })
{}

void CDelayLine::Run(const std::stop_token& stop) const
{
    // Packets from a to b, and from b to a, each in the order they came.
    std::array<std::deque<Packet>, 2> lines;
    const std::array<int, 2> from = {m_a.Get(), m_b.Get()};
    std::array<uint8_t, 65536> buffer;
    for (;;) {
        Deadline next = kNever;
        for (const auto& line : lines) {
            if (!line.empty())
                next = std::min(next, line.front().due);
        }
        std::array<pollfd, 2> fds = {{{from[0], POLLIN, 0}, {from[1], POLLIN, 0}}};
        if (Poll(fds, stop, next) == PollResult::Stopped)
            return;
        for (size_t side = 0; side < 2; ++side) {
            for (ssize_t size; (size = ::read(from[side], buffer.data(), buffer.size())) > 0;)
                lines[side].push_back({After(m_delay), {buffer.begin(), buffer.begin() + size}});
        }
        for (size_t side = 0; side < 2; ++side) {
            auto& line = lines[side];
            while (!line.empty() && line.front().due <= Clock::now()) {
                // A device that is full drops the packet, as a link would.
                [[maybe_unused]] const ssize_t written =
                    ::write(from[1 - side], line.front().bytes.data(), line.front().bytes.size());
                line.pop_front();
            }
        }
    }
}

} // namespace Qiv::Test
