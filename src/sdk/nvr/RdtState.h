#pragma once

namespace QivSdk {

// The two RDT channels of a session with a recorder.
enum RDTTYPE : int { RDTTYPE_CTRL = 1, RDTTYPE_MEDIA = 2, RDTTYPE_BOTH = 3 };

enum RDT_STATE : int {
    RDT_STATE_IDLE = 0,
    RDT_STATE_CONNECTING = 1,
    RDT_STATE_READY = 2,
    RDT_STATE_ATTACHED = 3, // a client uses the channel
    RDT_STATE_CLOSED = 4,   // and about to be made again
};

} // namespace QivSdk
