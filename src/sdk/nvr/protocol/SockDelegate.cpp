#include "sdk/nvr/protocol/SockDelegate.h"

#include "sdk/net/CNetFactory.h"

namespace QivSdk {

using Protocol::NVR::Role;

tagSockDelegate::tagSockDelegate(Role socketRole, Protocol::CTCPSkManager& socketReceiver, int liveChannel)
    : role(socketRole), magic(MagicOf(socketRole)), channel(liveChannel), receiver(socketReceiver),
      sock(CNetFactory::CreateNet(QIVNET_TCP))
{
    sock->SetDelegate(this);
}

void tagSockDelegate::Drop()
{
    state = SOCKETCNTST_NONE;
    receiver.Wake();
}

bool tagSockDelegate::Advance(SOCKETCNTST next)
{
    for (SOCKETCNTST now = state; now != SOCKETCNTST_NONE;) {
        if (state.compare_exchange_weak(now, next))
            return true;
    }
    return false;
}

bool tagSockDelegate::IsInHandshake() const
{
    const SOCKETCNTST now = state;
    return now >= SOCKETCNTST_CONNECTED && now < (role == Role::Cgi ? SOCKETCNTST_LOGINED : SOCKETCNTST_SWITCHKEYED);
}

const char* tagSockDelegate::RoleWord() const
{
    switch (role) {
    case Role::Control:
        return "ctrlsocket";
    case Role::Cgi:
        return "cgisocket ";
    case Role::Playback:
        return "pbsocket   ";
    case Role::Download:
        return "dlsocket   ";
    default:
        return "livesocket";
    }
}

} // namespace QivSdk
