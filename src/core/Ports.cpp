#include "core/Ports.h"

#include "base/CoreSecret.h"
#include "base/Text.h"
#include "websocket/CHttpParser.h"

#include <cstdlib>

#include <random>

namespace {

constexpr int kNoticeTries = 500; // about 10 s
constexpr int kMaxDraws = 1000;

// Browsers refuse to connect to these ("bad ports" in the Fetch standard).
constexpr unsigned short kBlockedPorts[] = {6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};

unsigned short Draw(unsigned short first, unsigned short last)
{
    std::random_device entropy("/dev/urandom");
    return std::uniform_int_distribution(first, last)(entropy);
}

std::string& ManagerSecret()
{
    static std::string secret;
    return secret;
}

bool Notify(unsigned short managerPort, const std::string& path)
{
    const std::string proof = ManagerSecret().empty()
                                  ? ""
                                  : Qiv::Format("%s: %s\r\n", Qiv::kCoreSecretHeader.data(), ManagerSecret().c_str());
    std::string answer;
    return httpGetReq(path.c_str(), "127.0.0.1", managerPort, answer, kNoticeTries, proof) == 0;
}

} // namespace

unsigned short GenPort()
{
    for (;;) {
        if (const unsigned short port = Draw(6024, 11023); std::ranges::count(kBlockedPorts, port) == 0)
            return port;
    }
}

bool TellCoreManagerReady(unsigned short managerPort, unsigned short bindPort, unsigned long long groupId)
{
    return !Notify(managerPort,
                   Qiv::Format("/R.cgi?cmd=core&bindPort=%d&groupid=%lld", bindPort, static_cast<long long>(groupId)));
}

namespace Qiv {

void KeepManagerSecret()
{
    if (const char* secret = std::getenv(kCoreSecretVariable))
        ManagerSecret() = secret;
    ::unsetenv(kCoreSecretVariable);
}

void TellCoreManagerLeaving(unsigned short managerPort, unsigned short bindPort, unsigned groupId)
{
    Notify(managerPort, Format("/R.cgi?cmd=core_out&bindPort=%d&groupid=%u", bindPort, groupId));
}

unsigned short GenLivePort()
{
    return Draw(20000, 25999);
}

unsigned short GenRtmpPort()
{
    return Draw(30000, 35999);
}

unsigned short BindSomePort(unsigned short (*draw)(), const std::function<bool(unsigned short)>& bind)
{
    for (int i = 0; i < kMaxDraws; ++i) {
        if (const unsigned short port = draw(); bind(port))
            return port;
    }
    return 0;
}

} // namespace Qiv
