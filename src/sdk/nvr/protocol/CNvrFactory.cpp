#include "sdk/nvr/protocol/CNvrFactory.h"

namespace QivSdk::Protocol {

CNvrProtocol* CNvrFactory::CreateProtocolWork(QIVDEV_TYPE type, CSharedUsrInfo& usr, NvrNotify notify, void* user)
{
    if (type != kNvrDeviceType)
        return nullptr;
    return new CNvrProtocol(usr, notify, user);
}

} // namespace QivSdk::Protocol
