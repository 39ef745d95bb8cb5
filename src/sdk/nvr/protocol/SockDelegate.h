#pragma once

#include "sdk/nvr/protocol/CTCPSkManager.h"
#include "sdk/nvr/protocol/NvrFrame.h"

#include <atomic>
#include <mutex>

namespace QivSdk {

enum SOCKETCNTST : int {
    SOCKETCNTST_NONE = 0, // its thread connects it anew if it is wanted
    SOCKETCNTST_CONNECTING = 1,
    SOCKETCNTST_CONNECTED = 2, // the magic and the RSA key are out
    SOCKETCNTST_SWITCHKEYED = 3,
    SOCKETCNTST_CGILOGINING = 5,
    SOCKETCNTST_LOGINED = 6, // for the playback socket: playing
    SOCKETCNTST_WILLOPENVIDEO = 7,
    SOCKETCNTST_OPENVIDEOED = 8,
    // Refused logins, by their negated result. All but the first are final.
    SOCKETCNTST_LOGINRET7 = 9,
    SOCKETCNTST_LOGINRET2 = 10,
    SOCKETCNTST_LOGINRET3 = 11,
    SOCKETCNTST_LOGINRET4 = 12,
    SOCKETCNTST_LOGINRET8 = 13,
};

// One connection to the recorder: the socket, whose delegate this is, and all that belongs to it.
// Only the thread that drives `receiver` connects and closes it; any thread may send on it or Drop it.
struct tagSockDelegate {
    tagSockDelegate(Protocol::NVR::Role socketRole, Protocol::CTCPSkManager& socketReceiver, int liveChannel = 0);

    // Has the socket's thread give this connection up.
    void Drop();

    // Goes on to `next` and returns true, unless the connection has been dropped meanwhile.
    bool Advance(SOCKETCNTST next);
    bool Move(SOCKETCNTST from, SOCKETCNTST to) { return state.compare_exchange_strong(from, to); }

    const char* RoleWord() const; // for the log
    bool IsInHandshake() const;
    bool IsRefusedForGood() const { return state >= SOCKETCNTST_LOGINRET2; }
    bool HasStream() const { return state >= SOCKETCNTST_LOGINED; }

    const Protocol::NVR::Role role;
    const char* const magic;
    const int channel;
    Protocol::CTCPSkManager& receiver;
    const std::unique_ptr<I_Sock> sock;

    std::atomic<SOCKETCNTST> state = SOCKETCNTST_NONE;

    // Keeps frames whole, and is held to change the key.
    std::mutex sendLock;
    Protocol::NVR::SessionKey key{};

    // The socket's thread alone uses these.
    Qiv::Deadline nextAttempt{};
    Qiv::Deadline handshakeLimit{};
};

} // namespace QivSdk
