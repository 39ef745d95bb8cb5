#pragma once

#include "qiv/websocket.h"

// The receive step: reads a connection and feeds its parser. It keeps no state, so all connections share one.
class CDataProc {
public:
    virtual ~CDataProc() = default;

    // Reads once and acts on every unit that is then complete. A negative result ends the connection.
    int onRecv(I_Sock& connection, WebSvrCallback callback, void** context) const;

private:
    // Returns the bytes read, 0 when there were none, or a negative number when there will be no more.
    static int onGetData(I_Sock& connection);

    // Returns the bytes consumed, or a negative number for a unit that cannot fit the buffer.
    static int onParseData(I_Sock& connection, WebSvrCallback callback, void** context);
};
