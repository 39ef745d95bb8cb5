#include "sdk/nvr/protocol/CTCPSkManager.h"

#include "base/CCondition.h"
#include "base/CQivLog.h"
#include "base/CTick.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace QivSdk::Protocol {

int CTCPSkManager::AddTCPHandle(I_Sock* sock, size_t bufSize)
{
    m_vecConnect.push_back({sock, bufSize});
    return 0;
}

int CTCPSkManager::DelTCPHandle(I_Sock* sock)
{
    const auto isOfSock = [sock](const tagSockInfo& info) { return info.pSock == sock; };
    std::erase_if(m_vecConnect, isOfSock);
    std::erase_if(m_vecSock, isOfSock);
    return 0;
}

int CTCPSkManager::ClearAllHandle()
{
    m_vecConnect.clear();
    m_vecSock.clear();
    return 0;
}

bool CTCPSkManager::Resolve(std::string& host)
{
    if (inet_addr(host.c_str()) != INADDR_NONE)
        return true;
    char address[INET_ADDRSTRLEN];
    if (!m_dnsResolver.DirectResolve(host.c_str(), static_cast<int>(host.size()), address))
        return false;
    host = address;
    return true;
}

int CTCPSkManager::Connect(I_Parse2& parser, std::string& host, uint16_t port, int64_t ticks)
{
    const Qiv::Deadline deadline = CTick::DeadlineAfter(ticks);
    const std::stop_token quit = m_bUserQuit.Token();
    if (!Resolve(host) && !quit.stop_requested()) {
        QIV_LOG_ERROR("CTCP::Connect failed: _SOCKET_IPERROR!!");
        return _SOCKET_IPERROR;
    }

    QIV_LOG_INFO("ConnectManager has %d socket", static_cast<int>(m_vecConnect.size()));
    while (!m_vecConnect.empty()) {
        I_Sock* const sock = m_vecConnect.front().pSock;
        const int fd = sock->GetFd();
        QIV_LOG_INFO("ConnectManager socket %d connecting %s...", fd, host.c_str());
        const Ticks left = std::chrono::floor<Ticks>(deadline - Qiv::Clock::now());
        sock->ResetUserQuit();
        const int result = sock->ConnectTo(host, port, std::max<int64_t>(left.count(), 0), quit);
        if (result == _SOCKET_TIMEOUT)
            QIV_LOG_ERROR("ConnetManager socket=%d connect failed: _SOCKET_TIMEOUT!!", fd);
        if (result == _SOCKET_TIMEOUT || result == _SOCKET_USERQUIT)
            return result;

        tagSockInfo info = std::move(m_vecConnect.front());
        m_vecConnect.erase(m_vecConnect.begin());
        if (result == _SOCKET_OK) {
            QIV_LOG_INFO("ConnectManager socket=%d connect success!!!", fd);
            info.pBuf = std::make_unique_for_overwrite<uint8_t[]>(info.bufSize);
            m_vecSock.push_back(std::move(info));
        } else {
            QIV_LOG_ERROR("ConnectManager socket=%d connect failed, will push back connect vector", fd);
        }
        parser.onParseEMsg(sock, result == _SOCKET_OK ? _SOCKET_OK : _SOCKET_CONNECTFAILED);
    }
    return _SOCKET_OK;
}

int CTCPSkManager::OnRecv(I_Parse2& parser, Qiv::Deadline deadline)
{
    m_watched.clear();
    for (const tagSockInfo& info : m_vecSock)
        m_watched.push_back({info.pSock->GetFd(), POLLIN, 0});
    m_watched.push_back({m_wakeup.Fd(), POLLIN, 0});

    const std::stop_token quit = m_bUserQuit.Token();
    if (Qiv::Poll(m_watched, quit, deadline) == Qiv::PollResult::Failed)
        Qiv::PauseUntil(quit, CTick::DeadlineAfter(1));
    if (m_watched.back().revents != 0)
        m_wakeup.Clear();

    for (size_t i = 0; i < m_vecSock.size() && !quit.stop_requested(); ++i) {
        if (m_watched[i].revents != 0 && Receive(parser, m_vecSock[i]) == _SOCKET_SERVERCLOSED)
            m_vecSock[i].pSock = nullptr;
    }
    DelTCPHandle(nullptr);
    return quit.stop_requested() ? _SOCKET_USERQUIT : 0;
}

int CTCPSkManager::Receive(I_Parse2& parser, tagSockInfo& info)
{
    const int fd = info.pSock->GetFd();
    const ssize_t count = ::recv(fd, info.pBuf.get() + info.dataLen, info.bufSize - info.dataLen, MSG_DONTWAIT);
    if (count > 0) {
        info.dataLen += static_cast<size_t>(count);
        if (onParseData(parser, info) == _SOCKET_USERQUIT)
            QIV_LOG_ERROR("recv socket=%d userquit", fd);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        QIV_LOG_ERROR("recv socket=%d ret=%d error=%d will onParseEMsg _SOCKET_SERVERCLOSED", fd,
                      static_cast<int>(count), errno);
        parser.onParseEMsg(info.pSock, _SOCKET_SERVERCLOSED);
        return _SOCKET_SERVERCLOSED;
    }
    return _SOCKET_OK;
}

int CTCPSkManager::onParseData(I_Parse2& parser, tagSockInfo& info)
{
    const std::stop_token quit = m_bUserQuit.Token();
    std::span<uint8_t> held(info.pBuf.get(), info.dataLen);
    while (!held.empty()) {
        if (quit.stop_requested()) {
            QIV_LOG_ERROR("onParseData failed: _SOCKET_USERQUIT!!");
            return _SOCKET_USERQUIT;
        }
        const FrameCheck check = parser.onCheckData(held);
        if (check == FrameCheck::Incomplete && parser.onDataNoComp(held, info.bufSize) != 0) {
            info.dataLen = 0;
            return 0;
        }
        if (check == FrameCheck::Incomplete || check == FrameCheck::TooShort)
            break;

        size_t skipped = check == FrameCheck::NoFrame ? 1 : 0;
        if (check == FrameCheck::Encrypted)
            skipped = parser.onParseKey(info.pSock, held);
        held = held.subspan(skipped != 0 ? skipped : parser.onParseMsg(info.pSock, held));
    }

    const size_t consumed = info.dataLen - held.size();
    if (consumed != 0)
        std::memmove(info.pBuf.get(), held.data(), held.size());
    info.dataLen = held.size();
    return static_cast<int>(consumed);
}

int CTCPSkManager::UserQuit()
{
    m_bUserQuit.Set();
    m_dnsResolver.QuitParseDNS();
    return 0;
}

int CTCPSkManager::ResetUserQuit()
{
    m_bUserQuit.Clear();
    m_dnsResolver.PrepareParseDNS();
    return 0;
}

} // namespace QivSdk::Protocol
