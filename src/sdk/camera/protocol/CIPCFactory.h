#pragma once

#include "sdk/camera/protocol/CTarvelProtocol.h"

namespace QivSdk::Protocol {

// Makes the protocol object of a camera, with its two sockets, for the road that leads to it.
class CIPCFactory {
public:
    // The factory's lock is always ready, so these have nothing to do.
    static void InitMutex() {}
    static void ReleasMutest() {}

    // Null when no road serves this kind of device, connection or UID. `usrInfo` must outlive the object.
    static CTarvelProtocol* CreateProtocolWork(QIVDEV_TYPE type, QIVIPC_CONNECTTION_TYPE connectType,
                                               CSharedUsrInfo& usrInfo, Callbacks callbacks);

    // Stops the object's threads, and only then deletes it and its sockets.
    static void DeleteProtocolWork(QIVDEV_TYPE type, CTarvelProtocol* protocol);

    // Before the IDLINK library is restarted: the first keeps new calls out of it, and the second then closes the
    // cameras' sessions and waits for the calls that are inside.
    static void SetIdLinkReInitState(QIV_BOOL isSet);
    static void WaitQuitIdLink();
};

} // namespace QivSdk::Protocol
