#include "websocket/CWebSocket.h"

#include "base/Poll.h"
#include "base/Socket.h"
#include "platform/SystemLog.h"
#include "websocket/CThread.h"
#include "websocket/Frame.h"

#include <sys/mman.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <new>

using Qiv::PollResult;
using Qiv::SystemLog;

namespace {
constexpr std::chrono::milliseconds kSendWait{100};
constexpr std::chrono::milliseconds kRecvWait{10};

// Its pages cost memory only once they are written.
char* MapBuffer(size_t size)
{
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char*>(mapped);
}
} // namespace

void CWebSocket::Unmap::operator()(char* buffer) const
{
    ::munmap(buffer, size);
}

CWebSocket::CWebSocket(int capacity, std::stop_token serverQuit)
    : mMaxSize(capacity), m_buffer(MapBuffer(capacity + 1), Unmap{static_cast<size_t>(capacity) + 1}),
      m_serverQuit(std::move(serverQuit))
{
    SystemLog("construct,this:%p", static_cast<void*>(this));
}

CWebSocket::~CWebSocket()
{
    SystemLog("deconstruct,this:%p", static_cast<void*>(this));
}

int CWebSocket::SendTimeOut(const char* buffer, long long length, int tries)
{
    if (!buffer || length < 0 || length > INT_MAX)
        return SENDBUF_ERROR;

    CAutoLock lock(m_sendMutex);
    int sent = 0;
    int result = SENDBUF_OK;
    while (tries > 0 && result != SENDBUF_ERROR) {
        result = onSend(buffer + sent, length - sent, sent);
        if (result == SENDBUF_OK && sent == 0)
            return SENDBUF_OK;
        if (result != SENDBUF_OK)
            --tries;
    }

    SystemLog(result == SENDBUF_ERROR ? "SENDBUF_ERROR" : "SENDBUF_TIMEOUT");
    if (sent > 0)
        UsrQuit();
    return result == SENDBUF_ERROR ? SENDBUF_ERROR : SENDBUF_TIMEOUT;
}

int CWebSocket::SendFrameTimeOut(char* payload, long long length, int tries)
{
    if (!payload || length < 0)
        return SENDBUF_ERROR;
    const auto frame = Qiv::PrependFrameHeader(Qiv::Opcode::Binary, {payload, static_cast<size_t>(length)});
    return SendTimeOut(frame.data(), std::ssize(frame), tries);
}

int CWebSocket::onSend(const char* buffer, long long length, int& sent)
{
    const auto sendSome = [&] { return ::send(GetSock(), buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL); };

    ssize_t count = sendSome();
    if (count < 0 && errno == EAGAIN) {
        const PollResult waited = Qiv::WaitWritable(GetSock(), m_serverQuit, Qiv::After(kSendWait));
        if (waited == PollResult::Timeout) {
            SystemLog("SENDBUF_FULL,flags:%i", 0);
            return SENDBUF_FULL;
        }
        if (waited != PollResult::Ready) {
            SystemLog("SENDBUF_ERROR,flags:%i", -1);
            return SENDBUF_ERROR;
        }
        count = sendSome();
    }

    if (count < 0)
        return errno == EINTR || errno == EAGAIN ? SENDBUF_AGAIN : SENDBUF_ERROR;
    sent = count == length ? 0 : sent + static_cast<int>(count);
    return SENDBUF_OK;
}

int CWebSocket::onRecv(void* buffer, unsigned long size)
{
    // The caller has mostly just seen the socket readable: try first, and wait only when nothing is there.
    ssize_t count = ::recv(GetSock(), buffer, size, MSG_DONTWAIT);
    if (count < 0 && errno == EAGAIN) {
        const PollResult waited = Qiv::WaitReadable(GetSock(), {}, Qiv::After(kRecvWait));
        if (waited == PollResult::Timeout)
            return SOCKETTIMEOUT;
        if (waited != PollResult::Ready) {
            SystemLog("SOCKETERROR");
            return SOCKETERROR;
        }
        count = ::recv(GetSock(), buffer, size, MSG_DONTWAIT);
    }

    if (count == 0) {
        SystemLog("SOCKETSERVERCLOSE");
        return SOCKETSERVERCLOSE;
    }
    return count < 0 ? SOCKETERROR : static_cast<int>(count);
}

char* CWebSocket::GetRecvBuf(int& length, int& capacity)
{
    length = m_iRecvLength;
    capacity = mMaxSize;
    return m_buffer.get();
}

void CWebSocket::SetRecvLen(int length)
{
    m_iRecvLength = std::clamp(length, 0, mMaxSize);
    m_buffer.get()[m_iRecvLength] = '\0';
}

void CWebSocket::GetSockAddr(std::string& text)
{
    if (const auto peer = Qiv::Net::PeerEnd(GetSock()))
        text = peer->address;
}

void CWebSocket::UsrQuit()
{
    SystemLog("UsrQuit()");
    m_bUsrQuit = true;
    ::shutdown(GetSock(), SHUT_RDWR); // This also wakes whoever waits on the socket.
}

bool CWebSocket::IsUsrQuit()
{
    if (!m_bUsrQuit)
        return false;
    SystemLog("m_bUsrQuit:%i", 1);
    return true;
}
