#include "qiv/websocket.h"
#include "websocket/CHttpParser.h"
#include "websocket/CWebSvr.h"

#include <cstring>

CWebSvr* WebSocketGetInstance()
{
    return CWebSvr::GetInstance();
}

void WebSocketReleaseInstance(CWebSvr* /*server*/)
{
    CWebSvr::ReleaseInstance();
}

int WebSocketCreateSvr(CWebSvr* server, unsigned short port, unsigned short sslPort)
{
    return server && server->CreateSvr(port, sslPort);
}

int WebSocketServerRun(CWebSvr* server, WebSvrCallback callback, WebSvrIdleCallback idle)
{
    if (server)
        server->ServerRun(callback, idle);
    return 1;
}

int WebSocketServerRun2(CWebSvr* server, WebSvrCallback callback, void* userData, WebSvrIdleCallback idle)
{
    if (server)
        server->SetUsrData(userData);
    return WebSocketServerRun(server, callback, idle);
}

void WebSocketUserQuit(CWebSvr* server)
{
    if (server)
        server->UserQuit();
}

int WebSocketHttpGetReq(const char* path, const char* host, int port, char* body, int bodySize, int tries)
{
    if (!path || !host)
        return CHttpParser::kFailed;

    std::string received;
    const int result = httpGetReq(path, host, static_cast<unsigned short>(port), received, tries);
    if (result == 0 && body && std::ssize(received) < bodySize)
        std::memcpy(body, received.c_str(), received.size() + 1);
    return result;
}
