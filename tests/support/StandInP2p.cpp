/*
 * Runs both far ends of a P2P tunnel as child processes, and has each constructor wait until its
 * process says it is ready. The service also points the settings at itself and leaves its address
 * family in a global, from which ServerText tells a device where to register. A device therefore
 * follows the family of the service made last.
 */
#include "support/StandInP2p.h"

#include "base/Settings.h"
#include "support/Files.h"

#include <stdexcept>

namespace Qiv::Test {
namespace {

using Service = CStandInP2pService;

int g_family = AF_INET; // of the service made last

const char* HostOf(int family)
{
    return family == AF_INET6 ? Service::kHostV6 : Service::kHost;
}

Command ServiceCommand(Command options, int family)
{
    options.insert(options.end(), {"--host", HostOf(family), "--password", Service::kPassword});
    return PeerCommand("p2p_service.py", options);
}

} // namespace

CStandInP2pService::CStandInP2pService(const Command& options, int family) : m_process(ServiceCommand(options, family))
{
    g_family = family;
    const std::string dispatchList = std::string(HostOf(family)) + ":9999";
    // Each that differs is set, and put back when the service goes. One made while another lives changes nothing.
    const Settings& settings = Settings::Get();
    if (settings.p2pDispatchChina != dispatchList)
        m_china.emplace("QIV_P2P_DISPATCH_CHINA", dispatchList.c_str());
    if (settings.p2pDispatchForeign != dispatchList)
        m_foreign.emplace("QIV_P2P_DISPATCH_FOREIGN", dispatchList.c_str());
    if (settings.p2pPassword != kPassword)
        m_password.emplace("QIV_P2P_PASSWORD", kPassword);
    Await("ready");
}

std::string CStandInP2pService::ServerText()
{
    return g_family == AF_INET6 ? std::string(kHostV6) + "\n" + std::to_string(AF_INET6) : kHost;
}

// Lines that do not match are read and dropped, so a later call cannot find them: await lines in
// the order they are printed.
std::string CStandInP2pService::Await(std::string_view prefix)
{
    for (;;) {
        if (std::string line = m_process.ReadLine(); line.starts_with(prefix))
            return line;
    }
}

CP2pDevice::CP2pDevice(const std::string& uid, uint16_t servicePort)
    : m_process({ProgramPath("p2p-peer"), Service::ServerText(), uid, Service::kPassword, "serve",
                 "127.0.0.1:" + std::to_string(servicePort)})
{
    // Only the first line counts: anything but "ready" is a failure.
    if (m_process.ReadLine() != "ready")
        throw std::runtime_error("the P2P device did not register");
}

void CP2pDevice::Leave()
{
    // The end of its input tells the device to leave; a nonzero exit status throws.
    m_process.CloseInput();
    if (m_process.Wait() != 0)
        throw std::runtime_error("the P2P device failed");
}

} // namespace Qiv::Test
