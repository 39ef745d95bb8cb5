/*
 * Moves bytes from a connection's socket into its receive buffer and has its parser act on the
 * complete units there. onRecv reads once through onGetData, then onParseData walks the buffer
 * from the front and keeps an unfinished tail for the next read. The buffer, its fill and the
 * parse state belong to the connection, so both steps fetch them anew.
 */
#include "websocket/CDataProc.h"

#include "platform/SystemLog.h"
#include "websocket/I_Parse.h"
#include "websocket/I_Sock.h"

#include <cerrno>
#include <cstring>

namespace {
constexpr int kFailed = -1;
constexpr int kPeerClosed = -2;
} // namespace

int CDataProc::onRecv(I_Sock& connection, WebSvrCallback callback, void** context) const
{
    const int count = onGetData(connection);
    if (count <= 0)
        return count;
    return onParseData(connection, callback, context) < 0 ? kFailed : 0;
}

int CDataProc::onGetData(I_Sock& connection)
{
    int fill = 0;
    int capacity = 0;
    char* buffer = connection.GetRecvBuf(fill, capacity);

    const int count = connection.onRecv(buffer + fill, capacity - fill);
    switch (count) {
    case SOCKETSERVERCLOSE:
        Qiv::SystemLog("SOCKET_CLOSE");
        return kPeerClosed;
    case SOCKETTIMEOUT:
        return 0;
    case SOCKETERROR: {
        // Saved first, because logging may change errno.
        const int error = errno;
        Qiv::SystemLog("SOCKETERROR errno:%i", error);
        return error == EINTR || error == EAGAIN ? 0 : kFailed;
    }
    default:
        connection.SetRecvLen(fill + count);
        return count;
    }
}

int CDataProc::onParseData(I_Sock& connection, WebSvrCallback callback, void** context)
{
    int fill = 0;
    int capacity = 0;
    char* buffer = connection.GetRecvBuf(fill, capacity);
    std::span<char> rest(buffer, fill);
    I_Parse* parser = connection.GetParse();
    // A reference, because the parser may set the flag while the loop runs.
    const bool& discarding = connection.GetParseState().discarding;

    while (parser && !rest.empty() && !discarding && !connection.IsUsrQuit()) {
        const tagUnit unit = parser->onCheckData(rest, connection.GetParseState());
        if (unit.kind == tagUnit::TooLarge) {
            Qiv::SystemLog("buffer full iMaxSize:%i,iRecvDataLenght:%i", capacity, fill);
            parser->onTooLarge(connection, rest);
            return kFailed;
        }
        if (unit.kind == tagUnit::Kept)
            parser->DataNoComp(rest, fill);
        if (unit.kind == tagUnit::Kept || unit.kind == tagUnit::Incomplete)
            break;

        if (unit.kind == tagUnit::RequestHead)
            parser->onParseMsg(connection, rest.first(unit.size), callback, context);
        else if (unit.kind == tagUnit::Frame)
            parser->onParseKey(connection, rest.first(unit.size), callback, context);
        // An unrecognised byte is skipped alone, so the search resumes at the next one.
        rest = rest.subspan(unit.kind == tagUnit::Unrecognised ? 1 : unit.size);
    }

    // With 100 bytes held and 60 consumed, the last 40 move to the front and 60 is returned.
    // Discarding, or a DataNoComp that sets fill to 0, keeps nothing.
    const int kept = discarding || fill == 0 ? 0 : static_cast<int>(rest.size());
    if (rest.data() != buffer)
        std::memmove(buffer, rest.data(), kept);
    connection.SetRecvLen(kept);
    return fill - kept;
}
