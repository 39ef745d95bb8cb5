#pragma once

#include "sdk/nvr/protocol/CNvrProtocol.h"

namespace QivSdk::Protocol {

// Makes the protocol object for the road that a recorder's UID asks for.
class CNvrFactory {
public:
    // The caller owns the object, which `usr` must outlive. Null for any type but kNvrDeviceType.
    static CNvrProtocol* CreateProtocolWork(QIVDEV_TYPE type, CSharedUsrInfo& usr, NvrNotify notify, void* user);
    static void DeleteProtocolWork(CNvrProtocol* protocol) { delete protocol; }
};

} // namespace QivSdk::Protocol
