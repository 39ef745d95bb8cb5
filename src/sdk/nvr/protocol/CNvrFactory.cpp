/*
 * Chooses a recorder's protocol class by its UID: an empty one gives CNvrProtocol, a marked one of
 * 24 characters CNvrProtocolVX, and any other CNvrProtocolIDLINK.
 */
#include "sdk/nvr/protocol/CNvrFactory.h"

#include "sdk/nvr/protocol/CNvrProtocolVX.h"

namespace QivSdk::Protocol {
namespace {

constexpr size_t kMarkedUidSize = 24;
constexpr char kTunnelMarker = 'Y';

} // namespace

CNvrProtocol* CNvrFactory::CreateProtocolWork(QIVDEV_TYPE type, CSharedUsrInfo& usr, NvrNotify notify, void* user)
{
    if (type != kNvrDeviceType)
        return nullptr;
    const std::string uid = usr.Get().uid;
    if (uid.empty())
        return new CNvrProtocol(usr, notify, user);
    // The length is tested first, so IsMarked sees only UIDs of 24 characters.
    if (uid.size() == kMarkedUidSize && CVxTunnel::IsMarked(uid, kTunnelMarker))
        return new CNvrProtocolVX(usr, notify, user);
    return new CNvrProtocolIDLINK(usr, notify, user);
}

} // namespace QivSdk::Protocol
