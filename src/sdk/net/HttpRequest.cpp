#include "sdk/net/HttpRequest.h"

#include "base/Bytes.h"
#include "base/CQivLog.h"
#include "base/CTick.h"
#include "base/File.h"
#include "base/SdkText.h"
#include "base/Text.h"
#include "sdk/net/CNetFactory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>

// A URL carries the camera's password, so no part of one is ever logged.

using namespace QivSdk;

namespace {

constexpr uint64_t kConnectTicks = 3000;
constexpr size_t kPieceSize = 64 * 1024;
constexpr const char* kBoundary = "----rahznqao";

bool Failed(const char* message)
{
    QIV_LOG_ERROR("%s", message);
    return false;
}

} // namespace

int HttpRequest::GetRequest(const char* url, char** body, uint64_t timeout)
{
    m_lastResult = Get(url, timeout);
    return m_sent && m_lastResult >= 0 ? Deliver(body) : m_lastResult;
}

int HttpRequest::PostRequest(const char* url, const char* path, int64_t formLength, char** body, uint64_t timeout,
                             QIV_BOOL noResponse)
{
    m_lastResult = Post(url, path, formLength, timeout);
    if (!m_sent)
        return m_lastResult;

    QIV_LOG_INFO("noResponse=%d reRspHeader=%d", noResponse, m_lastResult);
    if (m_lastResult == kHttpCancelled || (m_lastResult < 0 && !noResponse)) {
        QIV_LOG_ERROR("failed to call RecvResponseHeader(),get postResponse header failed!");
        return m_lastResult;
    }
    return Deliver(body);
}

int HttpRequest::Get(const char* url, uint64_t timeout)
{
    if (!Begin(url, timeout)) {
        QIV_LOG_ERROR("Failed to call ParseURL(),url format is erro!");
        return kHttpBadUrl;
    }
    if (!ConnectForGet())
        return NotConnected();

    QIV_LOG_INFO("call SendRequestByGet()");
    if (const int error = SendTimeOut(RequestHead("GET") + "\r\n")) {
        QIV_LOG_ERROR("faied to call SendRequestByGet(),send requestHeader failed!");
        QIV_LOG_ERROR("Failed to call SendRequestByGet()");
        return error;
    }
    m_sent = true;

    const int result = RecvResponse();
    if (result < 0)
        QIV_LOG_ERROR("Failed to call RecvResponseHeader()");
    return result;
}

int HttpRequest::Post(const char* url, const char* path, int64_t formLength, uint64_t timeout)
{
    if (!Begin(url, timeout)) {
        QIV_LOG_ERROR("failed to call ParseURL,url format is error");
        return kHttpBadUrl;
    }

    // A device hears nothing of an upload whose file is missing.
    const bool isForm = formLength > 0;
    int error = kHttpBadMessage;
    if (const auto upload = isForm ? std::nullopt : Qiv::OpenInputFile(path); upload || (isForm && path)) {
        if (!ConnectForPost())
            return NotConnected();
        error = isForm ? SendForm(Qiv::TextOf(path, static_cast<size_t>(formLength))) : SendUpload(*upload, path);
    }
    if (error) {
        QIV_LOG_ERROR("failed to call SendRequestByPost(),send postRequest failed!");
        return error;
    }
    m_sent = true;
    return RecvResponse();
}

bool HttpRequest::Begin(const char* url, uint64_t timeout)
{
    if (timeout != 0)
        m_deadline = CTick::DeadlineAfter(static_cast<int64_t>(std::min<uint64_t>(timeout, INT_MAX)));
    m_sent = false;
    m_socket.reset();

    // The URL may lie in the body of the reply before.
    const auto parsed = ParseURL(url);
    m_response = CHttpResponse(m_bodyLimit);
    if (!parsed)
        return false;
    m_url = *parsed;
    m_socket.reset(CNetFactory::CreateNet(m_url.tls ? QIVNET_SSL : QIVNET_TCP));
    return true;
}

bool HttpRequest::ConnectForGet()
{
    if (m_socket->CreateSocket() < 0)
        return Failed("Failed to call CreateSocket()");
    QIV_LOG_INFO("call SetOption()");
    if (m_socket->SetOption(QIV_TRUE) != _SOCKET_OK)
        return Failed("Failed to call SetOption()");

    QIV_LOG_INFO("call tcp Connect()");
    return Connect() || Failed("Failed to call tcp Connect()");
}

bool HttpRequest::ConnectForPost()
{
    if (m_socket->CreateSocket() < 0)
        return Failed("failed to call CreateSocket,creat TCP socket error");
    if (m_socket->SetOption(QIV_TRUE) != _SOCKET_OK)
        return Failed("failed to call SetOption,set sock_non_block error");
    return Connect() || Failed("failed to call Connect,TCP connect error");
}

// Each request connects on its own, so a camera that swallows its packets holds up no other camera. The attempt ends
// with the request's deadline, and after kConnectTicks at the latest. Afterwards the host is the address that was used,
// which is what the Host line carries.
bool HttpRequest::Connect()
{
    const auto left = std::chrono::ceil<Ticks>(m_deadline - Qiv::Clock::now()).count();
    if (left <= 0)
        return false;
    const std::stop_callback quitOnStop(m_quit.get_token(), [this] { m_socket->UserQuit(); });
    m_url.host.resize(std::max(m_url.host.size(), kLeastHostBuffer));
    const int result =
        m_socket->Connect(m_url.host.data(), m_url.port, std::min(static_cast<uint64_t>(left), kConnectTicks));
    m_url.host.resize(Qiv::TextOf(m_url.host.c_str()).size());
    return result == _SOCKET_OK;
}

int HttpRequest::NotConnected() const
{
    if (m_quit.stop_requested())
        return kHttpCancelled;
    return Qiv::Clock::now() < m_deadline ? kHttpNotConnected : kHttpTimeout;
}

std::string HttpRequest::RequestHead(const char* method) const
{
    return Qiv::Format("%s %s HTTP/1.1\r\nHost: %s\r\nAccept:*/*\r\nConnection: Close\r\n", method, m_url.path.c_str(),
                       m_url.host.c_str());
}

// The sending steps return 0 or a negative result.
int HttpRequest::SendTimeOut(std::string_view bytes)
{
    const int result = Qiv::Clock::now() < m_deadline
                           ? m_socket->SendAll(Qiv::AsBytes(bytes), m_deadline, m_quit.get_token())
                           : _SOCKET_TIMEOUT;
    if (result == _SOCKET_OK)
        return 0;
    if (m_quit.stop_requested()) {
        QIV_LOG_ERROR("failed to call SendRequestByPost,user quit");
        return kHttpCancelled;
    }
    if (result == _SOCKET_TIMEOUT) {
        QIV_LOG_ERROR("failed to call SendRequestByPost,timeout");
        return kHttpTimeout;
    }
    return kHttpSendFailed;
}

int HttpRequest::SendHead(std::string_view head)
{
    const int error = SendTimeOut(head);
    if (error)
        QIV_LOG_ERROR("failed to send http request header");
    return error;
}

int HttpRequest::SendUpload(const Qiv::InputFile& upload, const char* path)
{
    const std::string name =
        Qiv::PercentEncode(SearchFileName(path), [](unsigned char c) { return c >= ' ' && c != '"'; });
    const std::string opening = Qiv::Format("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"%s\"\r\n"
                                            "Content-Type: application/x-macbinary\r\n\r\n",
                                            kBoundary, name.c_str());
    const std::string closing = Qiv::Format("\r\n--%s--\r\n", kBoundary);
    const std::string fields =
        Qiv::Format("Content-Length: %zu\r\nContent-Type: multipart/form-data; boundary=%s\r\n\r\n",
                    opening.size() + upload.size + closing.size(), kBoundary);
    if (const int error = SendHead(RequestHead("POST") + fields + opening))
        return error;

    std::string piece;
    for (size_t at = 0; at < upload.size; at += piece.size()) {
        piece.resize(std::min(upload.size - at, kPieceSize));
        if (!Qiv::ReadAt(upload.fd.Get(), static_cast<int64_t>(at), piece.data(), std::ssize(piece)))
            return kHttpBadMessage;
        if (const int error = SendTimeOut(piece)) {
            if (error == kHttpTimeout)
                QIV_LOG_ERROR("http recv_responseContent is timeout");
            return error;
        }
    }

    const int error = SendTimeOut(closing);
    if (error)
        QIV_LOG_ERROR("failed to send http post file");
    return error;
}

int HttpRequest::SendForm(std::string_view form)
{
    const int error =
        SendHead(Qiv::Format("POST %s HTTP/1.1\r\nHost: %s\r\nConnection: keep-alive\r\nContent-Length: %zu\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nAccept: */*\r\n\r\n",
                             m_url.path.c_str(), m_url.host.c_str(), form.size()));
    return error ? error : SendTimeOut(form);
}

int HttpRequest::RecvResponse()
{
    std::array<uint8_t, kPieceSize / 4> piece;
    while (!m_response.Result()) {
        const int count =
            Qiv::Clock::now() < m_deadline ? m_socket->RecvSome(piece, m_deadline, m_quit.get_token()) : 0;
        if (m_quit.stop_requested()) {
            Failed(m_response.HasHeader() ? "user quit" : "faied to call RecvResponseHeader(),user quit");
            return kHttpCancelled;
        }
        if (count == 0) {
            Failed(m_response.HasHeader() ? "http recv_responseContent is timeout"
                                          : "faied to call RecvResponseHeader(),http responses is timeout");
            return kHttpTimeout;
        }

        if (count > 0)
            m_response.Feed(std::span(piece).first(static_cast<size_t>(count)));
        else if (count == _SOCKET_SERVERCLOSED)
            m_response.Close();
        else
            return kHttpRecvFailed;
    }
    return *m_response.Result();
}

int HttpRequest::Deliver(char** body)
{
    if (body)
        *body = m_response.Body().data();
    return static_cast<int>(m_response.Body().size());
}
