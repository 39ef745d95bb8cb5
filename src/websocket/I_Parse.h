#pragma once

#include "qiv/websocket.h"
#include "websocket/I_Sock.h"

#include <span>

// What the bytes held for a connection begin with.
struct tagUnit {
    enum Kind {
        Unrecognised = 0, // a byte to skip
        RequestHead = 1,
        Frame = 2,
        Kept = 3, // no complete unit, but the parser wants it: see DataNoComp
        Incomplete = 4,
        TooLarge = 5, // it can never fit the receive buffer, or is a request head beyond the bound
    };

    Kind kind = Incomplete;
    size_t size = 0; // of a complete request head or frame
};

// Cuts a connection's bytes into units and acts on them. One parser serves all connections at once.
class I_Parse {
public:
    virtual ~I_Parse() = default;

    virtual void onParseMsg(I_Sock& connection, std::span<const char> head, WebSvrCallback callback,
                            void** context) = 0;

    // The frame is unmasked in place, and the byte after it must be writable.
    virtual void onParseKey(I_Sock& connection, std::span<char> frame, WebSvrCallback callback, void** context) = 0;

    // `state` lets a long request head be searched only where it grew.
    virtual tagUnit onCheckData(std::span<const char> held, tagParseState& state) = 0;

    // Answers a unit that onCheckData found TooLarge, before the connection is closed.
    virtual void onTooLarge(I_Sock& connection, std::span<const char> held) = 0;

    // May set `fill` to 0 to say that it has taken everything.
    virtual int DataNoComp(std::span<const char> held, int& fill) = 0;
};
