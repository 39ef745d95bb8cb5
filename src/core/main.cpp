// QivIPCCore MANAGER_PORT GROUP_ID: serves one page, and ends when its WebSocket does, or when none comes.
#include "core/CCoreWorker.h"
#include "core/Ports.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"

#include <cstdio>
#include <cstdlib>

using Qiv::Severity;
using Qiv::SystemLog;

namespace {

// How long a core waits for its page after telling the manager that it is ready.
constexpr std::chrono::seconds kPagePatience{30};

// Opens a port for the page and tells the manager. Returns the port, or 0.
unsigned short Announce(CWebSvr* server, unsigned short managerPort, long long groupId)
{
    const unsigned short port =
        Qiv::BindSomePort(GenPort, [&](unsigned short drawn) { return WebSocketCreateSvr(server, drawn, 0) != 0; });
    SystemLog("ipcamera plugin core program startup port=%d groupid=%lld", port, groupId);

    if (port != 0 && TellCoreManagerReady(managerPort, port, groupId)) {
        SystemLog(Severity::Error, "tell manager failed");
        Qiv::Complain("no answer from the manager on port %d", managerPort);
        return 0;
    }
    SystemLog("core's websocket startup ret=%d", port != 0);
    if (port == 0)
        Qiv::Complain("found no free port for the page");
    return port;
}

} // namespace

int main(int argc, char** argv)
{
    Qiv::ReturnFreedMemory();
    Qiv::CSignalWatch signals;
    SystemLog("QivIPCCore launches now\n");
    std::printf("-QivIPCCore launches now\n");
    std::fflush(stdout);
    if (argc < 3) {
        SystemLog(Severity::Error, "startup core error, argc=%d argv=%s", argc, argv[0]);
        Qiv::Complain("needs the manager's port and a group id; QivIPCCoreManager starts it");
        return EXIT_FAILURE;
    }
    Qiv::KeepManagerSecret();
    const auto managerPort = static_cast<unsigned short>(std::strtol(argv[1], nullptr, 10));
    const long long groupId = std::strtoll(argv[2], nullptr, 10);

    CWebSvr* server = WebSocketGetInstance();
    const unsigned short port = Announce(server, managerPort, groupId);
    const Qiv::Deadline noPage = Qiv::After(kPagePatience);
    if (port == 0) {
        WebSocketReleaseInstance(server);
        return EXIT_FAILURE;
    }

    CCoreWorker worker;
    worker.SetManagerPort(managerPort);
    worker.SetGroupId(static_cast<unsigned>(groupId));
    worker.SetWebSvrHandle(server);
    worker.SetMyPort(port);

    worker.AwaitPage(noPage);
    signals.Start([&] { worker.Quit(); });
    WebSocketServerRun2(server, CCoreWorker::DelegateMethod, &worker, nullptr);
    signals.Stop();
    WebSocketReleaseInstance(server);
    SystemLog("core's websocket end");

    // Nothing may be freed under a thread that would not end, and nobody should wait for it.
    if (worker.HasStuckThread())
        std::_Exit(EXIT_SUCCESS);
    return EXIT_SUCCESS;
}
