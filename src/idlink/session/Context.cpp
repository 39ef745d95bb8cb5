#include "idlink/session/Context.h"

#include "idlink/session/Dispatcher.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {

Context::Context(std::recursive_mutex& sessionLock, CCondition& condition, CSockTaskManager& manager, Options& given,
                 const Config& configured)
    : lock(sessionLock), changed(condition), options(given),
      config(configured), network{manager, config.scrambler, [this](const Incoming& in) { Dispatch(*this, in); },
                                  [this](Address sender) { return KeysOfPeersAt(*this, sender); }},
      udpPort(config.udpPort), sessions(options.sessionCount)
{
    if (config.masterNames.empty())
        directory.SetMasters(config.masters);
}

Context::~Context()
{
    // RDT may hold on to a record, which must not keep a socket or a task of this context alive.
    for (const SessionPtr& session : sessions) {
        if (session)
            ReleaseSession(*this, *session);
    }
}

bool Context::Wait(Time deadline, const std::function<bool()>& ready)
{
    return changed.Wait(lock, stopping.get_token(), deadline, ready);
}

bool Context::Pause(Millis time)
{
    Wait(After(time), [] { return false; });
    return !IsStopping();
}

int Context::OpenP2pSocket()
{
    if (p2pSocket)
        return IDLINK_OK;
    auto socket = std::make_shared<CUdpSocket>(network);
    if (const int error = socket->Open(udpPort, CUdpSocket::Use::Broadcasting))
        return error;
    // Not at the start: the kernel can take long over this, and most processes never connect.
    host.UpdateLocalNetworkInfo(ReadInterfaces().value_or(Interfaces{}), options.macText);
    udpPort = socket->Port();
    p2pSocket = std::move(socket);
    return IDLINK_OK;
}

} // namespace Qiv::IdLink
