#include "support/StandInP2p.h"

#include "base/Settings.h"
#include "support/Files.h"

#include <cstdlib>
#include <stdexcept>

namespace Qiv::Test {
namespace {

using Service = CStandInP2pService;

Command ServiceCommand(Command options)
{
    options.insert(options.end(), {"--host", Service::kHost, "--password", Service::kPassword});
    return PeerCommand("p2p_service.py", options);
}

} // namespace

CStandInP2pService::CStandInP2pService(const Command& options) : m_process(ServiceCommand(options))
{
    if (Settings::Get().p2pPassword != kPassword) {
        setenv("QIV_P2P_DISPATCH_CHINA", kDispatchList, 1);
        setenv("QIV_P2P_DISPATCH_FOREIGN", kDispatchList, 1);
        setenv("QIV_P2P_PASSWORD", kPassword, 1);
        Settings::Reload();
    }
    Await("ready");
}

std::string CStandInP2pService::Await(std::string_view prefix)
{
    for (;;) {
        if (std::string line = m_process.ReadLine(); line.starts_with(prefix))
            return line;
    }
}

CP2pDevice::CP2pDevice(const std::string& uid, uint16_t servicePort)
    : m_process({ProgramPath("p2p-peer"), Service::kHost, uid, Service::kPassword, "serve",
                 "127.0.0.1:" + std::to_string(servicePort)})
{
    if (m_process.ReadLine() != "ready")
        throw std::runtime_error("the P2P device did not register");
}

void CP2pDevice::Leave()
{
    m_process.CloseInput();
    if (m_process.Wait() != 0)
        throw std::runtime_error("the P2P device failed");
}

} // namespace Qiv::Test
