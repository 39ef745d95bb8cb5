#pragma once

#include "base/Poll.h"
#include "sdk/net/CQuitFlag.h"
#include "sdk/net/TinyDNSResolver.h"
#include "sdk/nvr/protocol/I_Parse2.h"

#include <memory>
#include <string>
#include <vector>

namespace QivSdk::Protocol {

struct tagSockInfo {
    I_Sock* pSock = nullptr;
    size_t bufSize = 0;
    size_t dataLen = 0;              // received and not yet consumed
    std::unique_ptr<uint8_t[]> pBuf; // once connected
};

// Connects a set of TCP sockets, receives on all of them at once and feeds their frames to one parser. It never
// creates, closes or deletes a socket. One thread drives it; any may call Wake, UserQuit and ResetUserQuit.
class CTCPSkManager {
public:
    // The socket waits for the next Connect.
    int AddTCPHandle(I_Sock* sock, size_t bufSize);
    int DelTCPHandle(I_Sock* sock);
    int ClearAllHandle();

    // Tries each waiting socket, tells the parser how it went, and returns _SOCKET_OK. With _SOCKET_IPERROR,
    // _SOCKET_TIMEOUT or _SOCKET_USERQUIT the rest go on waiting, unreported. A name in `host` is replaced by its
    // address.
    int Connect(I_Parse2& parser, std::string& host, uint16_t port, int64_t ticks);

    // Waits for bytes, a Wake or the deadline, and parses what has come. 0, or _SOCKET_USERQUIT.
    int OnRecv(I_Parse2& parser, Qiv::Deadline deadline);

    // Parses the whole frames that `info` holds and keeps the rest. The bytes consumed, or _SOCKET_USERQUIT.
    int onParseData(I_Parse2& parser, tagSockInfo& info);

    // Ends the wait of the running OnRecv, or of the next.
    void Wake() const { m_wakeup.Set(); }

    // Ends every wait until ResetUserQuit.
    int UserQuit();
    int ResetUserQuit();

private:
    bool Resolve(std::string& host);
    int Receive(I_Parse2& parser, tagSockInfo& info);

    std::vector<tagSockInfo> m_vecConnect;
    std::vector<tagSockInfo> m_vecSock;
    std::vector<pollfd> m_watched;
    CQuitFlag m_bUserQuit;
    Qiv::CWakeup m_wakeup;
    TinyDNSResolver m_dnsResolver;
};

} // namespace QivSdk::Protocol
