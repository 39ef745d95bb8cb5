/*
 * Builds a request in memory, sends it and collects the answer, waiting in Wait before each send
 * and receive so that deadlines and Cancel take effect. The connect, send and response steps leave
 * their result in m_iError, and the next step is worth calling only after kDone. The response step
 * closes the socket whatever happened, so another exchange starts at createHttpSocket. httpGetReq
 * runs the whole sequence and accepts a partial body once the head is usable.
 */
#include "websocket/CHttpParser.h"

#include "base/File.h"
#include "base/HttpHead.h"
#include "base/Poll.h"
#include "base/Socket.h"
#include "base/Text.h"
#include "websocket/Base64.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

using namespace std::chrono_literals;

namespace {

constexpr auto kConnectTime = 3s;
constexpr auto kSendTime = 6s;
constexpr auto kTryTime = 20ms;
constexpr size_t kMaxHeadSize = 1000;
constexpr size_t kMaxBodySize = 64 * 1024 * 1024;
constexpr const char* kBoundary = "----tamrClient";

} // namespace

const char* CHttpParser::setRequest(const char* path, const char* method, const char* host, const char* file,
                                    const char* credential)
{
    // Emptied first, so that a bad method or an unreadable file makes GetSendData return null.
    freeSendData();
    const std::string start =
        Qiv::Format("%s %s HTTP/1.1\r\n", method, path) + (host ? Qiv::Format("Host: %s\r\n", host) : "");

    if (std::strcmp(method, "GET") == 0) {
        m_sendData = start + "Accept:*/*\r\nConnection: Close\r\n";
        if (credential) {
            const auto size = static_cast<unsigned>(std::strlen(credential) + 1);
            m_sendData += base64_encode(reinterpret_cast<const unsigned char*>(credential), size) + "\r\n";
        }
        m_sendData += "\r\n";
    } else if (std::strcmp(method, "POST") != 0) {
        m_iError = kBadMethod;
    } else if (!SetPostRequest(start, file)) {
        m_iError = kNoFile;
    }
    return GetSendData();
}

void CHttpParser::AddHeaders(std::string_view lines)
{
    // The first empty line ends the head, even in a POST. Inserting two bytes past its start puts
    // the new lines after the last header's CRLF and before the blank line.
    if (const size_t end = m_sendData.find("\r\n\r\n"); end != std::string::npos)
        m_sendData.insert(end + 2, lines);
}

bool CHttpParser::SetPostRequest(const std::string& start, const char* file)
{
    const auto content = Qiv::ReadWholeFile(file);
    if (!content)
        return false;

    const std::string body = Qiv::Format("--%s\r\n"
                                         "Content-Disposition: form-data; name=\"file\"; filename=\"configs.bin\"\r\n"
                                         "Content-Type: application/x-macbinary\r\n\r\n",
                                         kBoundary) +
                             *content + Qiv::Format("\r\n--%s--\r\n", kBoundary);
    // The length also counts the part's header and both boundary lines, so the body must be
    // complete first.
    m_sendData = start +
                 Qiv::Format("Content-Length: %zu\r\nContent-Type: multipart/form-data; boundary=%s\r\n\r\n",
                             body.size(), kBoundary) +
                 body;
    return true;
}

void CHttpParser::createHttpSocket()
{
    // A stop cannot be withdrawn, so each exchange gets a fresh source; an earlier Cancel does not
    // reach it.
    m_quit = {};
    m_socket = Qiv::Net::OpenSocket(SOCK_STREAM);
}

int CHttpParser::Wait(short events, Qiv::Deadline deadline) const
{
    pollfd entry{m_socket.Get(), events, 0};
    switch (m_socket ? Qiv::Poll({&entry, 1}, m_quit.get_token(), deadline) : Qiv::PollResult::Failed) {
    case Qiv::PollResult::Ready:
        return kDone;
    case Qiv::PollResult::Timeout:
        return kTimeout;
    case Qiv::PollResult::Stopped:
        return kCancelled;
    default:
        return kFailed;
    }
}

int CHttpParser::httpConnect(const char* host, unsigned short port)
{
    const auto address = Qiv::Net::LookUp(host, port);
    if (!address)
        return m_iError = kFailed;
    if (const int error = Qiv::Net::StartConnect(m_socket.Get(), *address); error != EINPROGRESS)
        return m_iError = error == 0 ? kDone : kFailed;

    m_iError = Wait(POLLOUT, Qiv::After(kConnectTime));
    // Writable means only that the attempt has ended; the pending error tells how.
    if (m_iError == kDone && Qiv::Net::PendingError(m_socket.Get()) != 0)
        m_iError = kTimeout; // A refusal is not told apart from silence.
    return m_iError;
}

int CHttpParser::httpRequest()
{
    for (std::string_view rest = m_sendData; !rest.empty();) {
        // The 6 s start anew for each piece, so the whole request may take longer.
        if (m_iError = Wait(POLLOUT, Qiv::After(kSendTime)); m_iError != kDone)
            return m_iError;
        const ssize_t count = ::send(m_socket.Get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return m_iError = kFailed;
        // After EAGAIN or EINTR the count is -1: nothing is removed and the loop waits again.
        rest.remove_prefix(std::max<ssize_t>(count, 0));
    }
    return m_iError = kDone;
}

// Appends one read to `into`, which stays within `limit`, and takes the wait off `patience`.
int CHttpParser::Receive(std::string& into, size_t limit, Qiv::Clock::duration& patience) const
{
    const Qiv::Deadline deadline = Qiv::After(patience);
    if (const int waited = Wait(POLLIN, deadline); waited != kDone)
        return waited;
    // With 220 ms left, a wait of 50 ms leaves 170 for the next read, so trickling data cannot
    // extend the total.
    patience = deadline - Qiv::Clock::now();

    char piece[16 * 1024];
    // The caller must leave room below the limit: a read of zero bytes returns 0 and would pass
    // for a closed connection.
    const ssize_t count = ::recv(m_socket.Get(), piece, std::min(sizeof piece, limit - into.size()), 0);
    if (count < 0)
        return errno == EAGAIN || errno == EINTR ? kDone : kFailed;
    into.append(piece, count);
    return count == 0 ? kClosed : kDone;
}

int CHttpParser::ReceiveResponse(Qiv::Clock::duration patience)
{
    std::string start;
    std::optional<size_t> headSize;
    while (!(headSize = Qiv::FindHeadEnd(start))) {
        if (start.size() == kMaxHeadSize)
            return kFailed;
        if (const int result = Receive(start, kMaxHeadSize, patience); result != kDone)
            return result;
    }

    const std::string_view head = std::string_view(start).substr(0, *headSize);
    const auto framing = Qiv::ReadBodyFraming(head);
    // An absent length compares as smaller than any number, so it passes here and the body may
    // then grow to 64 MiB.
    if (!framing || framing->length > kMaxBodySize)
        return kFailed;

    const size_t bodySize = framing->length.value_or(kMaxBodySize);
    // Set only now, because HasResponse takes a filled m_head for a usable answer.
    m_head = head;
    // The read that ended the head may have brought the start of the body, or bytes beyond it.
    m_recvData = start.substr(*headSize, bodySize);
    int result = kDone;
    while (result == kDone && m_recvData.size() < bodySize)
        result = Receive(m_recvData, bodySize, patience);
    return result;
}

int CHttpParser::httpResponse(int tries)
{
    m_head.clear();
    freeContentData();
    // 10 tries give 20 ms * 11 = 220 ms; zero or a negative number gives 20 ms.
    m_iError = ReceiveResponse(kTryTime * (std::max(tries, 0) + 1LL));
    closeHttpSocket();
    return m_iError;
}

int httpGetReq(const char* path, const char* host, unsigned short port, std::string& body, int tries,
               std::string_view headers)
{
    CHttpParser http;
    http.setRequest(path, "GET", Qiv::Format("%s:%d", host, port).c_str(), nullptr, nullptr);
    http.AddHeaders(headers);
    http.createHttpSocket();
    if (http.httpConnect(host, port) == CHttpParser::kDone && http.httpRequest() == CHttpParser::kDone)
        http.httpResponse(tries);

    // Checked before the head, which may have arrived ahead of the Cancel.
    if (http.GetErrorNUM() == CHttpParser::kCancelled)
        return CHttpParser::kCancelled;
    if (!http.HasResponse())
        return CHttpParser::kFailed;
    body.assign(http.GetContentLength() > 0 ? http.GetContentData() : "", http.GetContentLength());
    return 0;
}
