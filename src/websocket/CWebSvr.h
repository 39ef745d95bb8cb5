#pragma once

#include "base/CFd.h"
#include "qiv/websocket.h"
#include "websocket/CDataProc.h"
#include "websocket/CThread.h"
#include "websocket/CWebParse.h"

#include <list>
#include <memory>
#include <stop_token>

// The server behind qiv/websocket.h: an accept loop on the caller's thread, and a thread for each connection.
// Only UserQuit may be called from other threads.
class CWebSvr {
public:
    static CWebSvr* GetInstance();
    static void ReleaseInstance();

    bool CreateSvr(unsigned short port, unsigned short sslPort);
    void SetUsrData(void* userData) { m_pUsrData = userData; }
    bool ServerRun(WebSvrCallback callback, WebSvrIdleCallback idle);
    void UserQuit() { mSvrQuit.request_stop(); }

private:
    // What a connection's thread is started with.
    struct Connection {
        const CWebSvr* server = nullptr;
        std::unique_ptr<I_Sock> socket;
        WebSvrCallback callback = nullptr;
        void* context = nullptr;
        CThread thread;
    };

    CWebSvr();
    ~CWebSvr();

    void Accept(WebSvrCallback callback);
    void Sweep();
    static void* threadRun(void* connection);
    void threadBodyRun(Connection& connection) const;

    static CWebSvr* m_pServer;

    CWebParse m_parser;
    CDataProc m_dataProc;
    std::stop_source mSvrQuit;
    Qiv::CFd m_listener;
    void* m_pUsrData = nullptr;
    std::list<Connection> mThreadMng;
};
