#include "sdk/camera/idlink/CIdLink.h"

#include "base/CQivLog.h"

namespace QivSdk {
namespace {

constexpr int kChannelTimeoutMs = 30000;
constexpr std::chrono::milliseconds kCloseAgainAfter{10};

} // namespace

class CIdLink::CAutoState {
public:
    CAutoState(CIdLink& socket, FunState& state) : m_socket(socket), m_state(state) { Add(1); }
    CAutoState(const CAutoState&) = delete;
    CAutoState& operator=(const CAutoState&) = delete;
    ~CAutoState() { Add(-1); }

private:
    void Add(int calls)
    {
        const std::lock_guard lock(m_socket.m_mutex);
        m_state += calls;
        m_socket.m_left.NotifyAll();
    }

    CIdLink& m_socket;
    FunState& m_state;
};

template <class Call>
int CIdLink::Guarded(FunState& state, Call call)
{
    const CAutoState running(*this, state);
    if (m_bIdLinkReInit)
        return _SOCKET_REINIT;
    return m_session ? call() : _SOCKET_ERROR;
}

int CIdLink::OpenSession(const char* uid)
{
    QIV_LOG_INFO("idlink connect");
    if (m_session->_connect(uid) == _SOCKET_OK) {
        QIV_LOG_INFO("idlink create channel");
        if (m_session->_createChannel(kChannelTimeoutMs) == _SOCKET_OK) {
            QIV_LOG_INFO("idlink getchannel");
            return _SOCKET_OK;
        }
        m_session->_closesocket();
    }
    QIV_LOG_ERROR("CIdLink::Connect failed: _SOCKET_ERROR!!");
    return _SOCKET_ERROR;
}

int CIdLink::Connect(char* host, uint16_t /*port*/, uint64_t /*ticks*/)
{
    return Guarded(m_funConnectState, [&] {
        const int result = m_bOwner ? OpenSession(host) : _SOCKET_OK;
        if (result == _SOCKET_OK)
            m_bHasChannel = true;
        return result;
    });
}

int CIdLink::RecvSome(std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop)
{
    if (!m_bHasChannel)
        return _SOCKET_ERROR;
    return Guarded(m_funReadState, [&] { return m_session->RecvSome(GetFd(), buffer, deadline, stop); });
}

int CIdLink::SendSome(std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop)
{
    if (!m_bHasChannel)
        return _SOCKET_ERROR;
    return Guarded(m_funWriteState, [&] { return m_session->SendSome(GetFd(), data, deadline, stop); });
}

int CIdLink::Send(const void* data, size_t length, int /*flags*/, sockaddr_in* /*to*/)
{
    return SendSome({static_cast<const uint8_t*>(data), length}, Qiv::Clock::now(), {});
}

int CIdLink::CloseSocket()
{
    return Guarded(m_funCloseChnState, [&] {
        if (m_bOwner)
            m_session->_closesocket();
        return 0;
    });
}

int CIdLink::UserQuit()
{
    // Even during a restart of the library: nobody quits twice, and the next connect could take minutes.
    if (m_bOwner && m_session)
        m_session->UserQuit();
    return Guarded(m_funQuitState, [] { return 0; });
}

int CIdLink::ResetUserQuit()
{
    return m_session ? m_session->_resetUserQuit() : 0;
}

int CIdLink::GetP2PMode(Protocol::p2pMode* mode)
{
    return Guarded(m_funModeState, [&] { return m_session->_getP2PMode(mode); });
}

int CIdLink::GetFd()
{
    return m_session ? m_session->_getChannel(m_bOwner ? 0 : 1)->load() : CMutilIdLink::kNone;
}

void CIdLink::WaitQuit(const FunState& state)
{
    std::unique_lock lock(m_mutex);
    // A connect that had passed the flag may not yet have reached the session when that was closed.
    while (!m_left.Wait(lock, {}, Qiv::After(kCloseAgainAfter), [&] { return state == 0; })) {
        lock.unlock();
        if (m_bOwner && m_session)
            m_session->_closesocket();
        lock.lock();
    }
}

void CIdLink::WaitQuitState()
{
    QIV_LOG_INFO("wait closesocket");
    if (m_bOwner && m_session)
        m_session->_closesocket();
    const std::pair<const char*, const FunState&> states[] = {
        {"m_funReadState", m_funReadState},         {"m_funWriteState", m_funWriteState},
        {"m_funCloseChnState", m_funCloseChnState}, {"m_funConnectState", m_funConnectState},
        {"m_funQuitState", m_funQuitState},         {"m_funModeState", m_funModeState}};
    for (const auto& [name, state] : states) {
        QIV_LOG_INFO("wait %s", name);
        WaitQuit(state);
    }
    QIV_LOG_INFO("wait m_funModeState end");
}

} // namespace QivSdk
