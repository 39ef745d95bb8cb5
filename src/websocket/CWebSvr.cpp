#include "websocket/CWebSvr.h"

#include "base/Poll.h"
#include "base/Socket.h"
#include "platform/SystemLog.h"
#include "websocket/CWebSocket.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

using Qiv::PollResult;
using Qiv::SystemLog;

namespace {

constexpr int kBacklog = 30;
constexpr int kStackSize = 512 * 1024;
constexpr std::chrono::milliseconds kPass{100};
constexpr unsigned kPassesPerIdleCall = 10;

Qiv::CFd Listen(unsigned short port)
{
    Qiv::CFd listener = Qiv::Net::OpenSocket(SOCK_STREAM);
    if (!Qiv::Net::Enable(listener.Get(), SOL_SOCKET, SO_REUSEADDR)) {
        SystemLog("setsockopt port:%i failed,error:%i", port, errno);
        return {};
    }

    if (!Qiv::Net::Bind(listener.Get(), Qiv::Net::MakeAddress(INADDR_LOOPBACK, port)) ||
        ::listen(listener.Get(), kBacklog) != 0) {
        SystemLog("bind local address and port:%i failed ,error:%i", port, errno);
        return {};
    }
    SystemLog("listen port:%i", port);
    return listener;
}

} // namespace

CWebSvr* CWebSvr::m_pServer = nullptr;

CWebSvr* CWebSvr::GetInstance()
{
    if (!m_pServer)
        m_pServer = new CWebSvr;
    SystemLog("GetInstance() m_pServer:%p", static_cast<void*>(m_pServer));
    return m_pServer;
}

void CWebSvr::ReleaseInstance()
{
    SystemLog("ReleaseInstance() m_pServer:%p", static_cast<void*>(m_pServer));
    delete m_pServer;
    m_pServer = nullptr;
}

CWebSvr::CWebSvr()
{
    SystemLog("construct this:%p", static_cast<void*>(this));
}

CWebSvr::~CWebSvr()
{
    SystemLog("deconstruct this:%p", static_cast<void*>(this));
    UserQuit();
    for (Connection& connection : mThreadMng)
        connection.thread.waitForSingleObject(0);
    Sweep();
}

bool CWebSvr::CreateSvr(unsigned short port, unsigned short sslPort)
{
    SystemLog("CreateSvr port:%i,sslPort:%i", port, sslPort);
    if (port == 0)
        return true;
    m_listener = Listen(port);
    return static_cast<bool>(m_listener);
}

bool CWebSvr::ServerRun(WebSvrCallback callback, WebSvrIdleCallback idle)
{
    unsigned idlePasses = 0;
    while (!mSvrQuit.stop_requested()) {
        pollfd listener{m_listener.Get(), POLLIN, 0};
        const PollResult waited =
            Qiv::Poll({&listener, 1}, mSvrQuit.get_token(), idle ? Qiv::After(kPass) : Qiv::kNever);
        if (waited == PollResult::Ready)
            Accept(callback);
        else if (waited == PollResult::Failed)
            Qiv::PauseUntil(mSvrQuit.get_token(), Qiv::After(kPass));
        Sweep();

        if (mThreadMng.empty() && ++idlePasses % kPassesPerIdleCall == 0 && idle && idle() == 0) {
            SystemLog("WebSvr ServerRun exit for mThreadMng.size():%zu,times:%u", mThreadMng.size(), idlePasses);
            return true;
        }
    }
    SystemLog("WebSvr ServerRun exit for mSvrQuit:%i", 1);
    return true;
}

void CWebSvr::Accept(WebSvrCallback callback)
{
    Qiv::CFd accepted(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!accepted) {
        // Out of descriptors or memory, the listener stays readable: do not spin on it.
        if (errno != EAGAIN && errno != ECONNABORTED)
            Qiv::PauseUntil(mSvrQuit.get_token(), Qiv::After(kPass));
        return;
    }
    Qiv::Net::Enable(accepted.Get(), IPPROTO_TCP, TCP_NODELAY);

    auto socket = std::make_unique<CWebSocket>(static_cast<int>(CWebParse::kMaxUnitSize), mSvrQuit.get_token());
    socket->SetSock(accepted.Release());
    socket->SetParse(&m_parser);

    Connection& connection = mThreadMng.emplace_back(this, std::move(socket), callback, m_pUsrData);
    connection.thread.CreateThread(1, 1, kStackSize, threadRun, &connection);
    SystemLog("add vector element: thread:%p", static_cast<void*>(&connection.thread));
}

void CWebSvr::Sweep()
{
    mThreadMng.remove_if([](const Connection& connection) {
        if (connection.thread.IsThreadRun())
            return false;
        SystemLog("clear vector element (*pos):%p", static_cast<const void*>(&connection.thread));
        return true;
    });
}

void* CWebSvr::threadRun(void* connection)
{
    auto& started = *static_cast<Connection*>(connection);
    started.server->threadBodyRun(started);
    return nullptr;
}

void CWebSvr::threadBodyRun(Connection& connection) const
{
    std::unique_ptr<I_Sock> socket = std::move(connection.socket);
    const int descriptor = socket->GetSock();
    SystemLog("accept sock=%d,pSock:%p thread running", descriptor, static_cast<void*>(socket.get()));

    for (;;) {
        const PollResult waited = Qiv::WaitReadable(descriptor, mSvrQuit.get_token());
        if (waited == PollResult::Failed && Qiv::PauseUntil(mSvrQuit.get_token(), Qiv::After(kPass)))
            continue; // Out of descriptors for the wait itself: the peer is still there, so wait it out.
        if (waited != PollResult::Ready)
            break;
        const int result = m_dataProc.onRecv(*socket, connection.callback, &connection.context);
        const bool quit = socket->IsUsrQuit();
        if (result < 0 || quit) {
            SystemLog("exit for ret:%i,pSock->IsUsrQuit():%i", result, quit);
            socket->UsrQuit();
            break;
        }
    }
    SystemLog("websocket thread body run will out, socket=%d", descriptor);

    if (connection.callback && connection.context)
        connection.callback(WEBSVR_CLOSED, socket.release(), nullptr, 0, &connection.context);
}
