#pragma once

#include "base/Bytes.h"
#include "sdk/net/I_Sock.h"

namespace QivSdk {

inline constexpr int _SOCKET_CONNECTFAILED = -249;

namespace Protocol {

// What lies at the start of the bytes held for a stream.
enum class FrameCheck {
    NoFrame,
    Complete,
    Incomplete, // a whole header, and less than it announces
    TooShort,   // less than a header
    Encrypted,  // complete, once onParseKey has run
};

// Cuts the bytes of a CTCPSkManager's sockets into frames, and hears what happens to those sockets.
class I_Parse2 {
public:
    virtual ~I_Parse2() = default;

    virtual FrameCheck onCheckData(Qiv::ByteView held) = 0;

    // For an incomplete frame: 0 to wait for the rest, -1 to drop all that is held because it can never fit.
    virtual int onDataNoComp(Qiv::ByteView held, size_t capacity) = 0;

    // Decrypts the frame in place and returns 0, or returns the number of bytes to skip.
    virtual size_t onParseKey(I_Sock* sock, std::span<uint8_t> held) = 0;

    // Handles the frame, which it may overwrite, and returns its length.
    virtual size_t onParseMsg(I_Sock* sock, std::span<uint8_t> held) = 0;

    // _SOCKET_OK, _SOCKET_CONNECTFAILED or _SOCKET_SERVERCLOSED. It must not add sockets to the manager or remove any.
    virtual void onParseEMsg(I_Sock* sock, int event) = 0;
};

} // namespace Protocol
} // namespace QivSdk
