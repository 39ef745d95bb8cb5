/* QivWebSocket: a WebSocket and HTTP server on the loopback interface, and a small HTTP GET client. */
#ifndef QIV_WEBSOCKET_H
#define QIV_WEBSOCKET_H

#ifdef __cplusplus
class CWebSvr;
class I_Sock;
extern "C" {
#else
typedef struct CWebSvr CWebSvr;
typedef struct I_Sock I_Sock;
#endif

/* The `type` of a WebSvrCallback. */
enum {
    /* A whole WebSocket message. `data` is its payload, followed by a NUL. `length` is its size on the wire, frame
     * headers and masking keys included. */
    WEBSVR_MESSAGE = 0,
    /* A GET or HEAD whose target contains ".cgi?" in any case. `data` is the target. The library sends no reply. */
    WEBSVR_CGI = 1,
    /* The connection has ended. Only reported while `*context` is not null, and the connection object then belongs to
     * the program, which deletes it. */
    WEBSVR_CLOSED = 2,
    /* A WebSocket handshake has been accepted. Only reported while `*context` is not null. */
    WEBSVR_OPENED = 3
};

/* Runs on the connection's own thread; `data` is valid during the call. `*context` is the connection's own variable,
 * which starts as the server's user data. The result is ignored. */
typedef int (*WebSvrCallback)(int type, I_Sock* connection, char* data, int length, void** context);

/* Asked about once a second while there is no connection. 0 ends the server's run. */
typedef int (*WebSvrIdleCallback)(void);

/* The process's one server, created on the first call. Main thread only. */
CWebSvr* WebSocketGetInstance(void);

/* Ends every connection, waits for their callbacks and destroys the server. Main thread only. */
void WebSocketReleaseInstance(CWebSvr* server);

/* Listens on 127.0.0.1:port, or nowhere when it is 0. Returns 1, or 0 when the port cannot be had; another port may
 * then be tried. `sslPort` is only logged. */
int WebSocketCreateSvr(CWebSvr* server, unsigned short port, unsigned short sslPort);

/* Accepts connections on the caller's thread until WebSocketUserQuit or `idle` (may be null) ends it. Returns 1. */
int WebSocketServerRun(CWebSvr* server, WebSvrCallback callback, WebSvrIdleCallback idle);
int WebSocketServerRun2(CWebSvr* server, WebSvrCallback callback, void* userData, WebSvrIdleCallback idle);

/* Ends the run and every connection. From any thread, also from inside the callback. */
void WebSocketUserQuit(CWebSvr* server);

/* One blocking GET that bears `tries` times 20 ms of silence. Returns 0 when a response of any status came, 12 when
 * none did, 13 when cancelled. The body and a NUL are copied to `body` if they fit; otherwise it is left as it was. */
int WebSocketHttpGetReq(const char* path, const char* host, int port, char* body, int bodySize, int tries);

#ifdef __cplusplus
}
#endif

#endif
