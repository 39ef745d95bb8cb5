#pragma once

#include "base/Clock.h"
#include "base/File.h"
#include "qiv/types.h"
#include "sdk/net/CHttpResponse.h"
#include "sdk/net/HttpResults.h"
#include "sdk/net/HttpUrl.h"
#include "sdk/net/I_Sock.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

// One HTTP/1.1 exchange with a camera at a time, which another thread can cancel.
//
// A request returns the length of the reply's body, whatever its status, or a code of HttpResults.h. 0 also means
// "could not connect", so callers take anything below 1 as failure. `*body` is set on success: the bytes and a zero
// behind them, valid until the next request. `timeout` is in ticks; 0 keeps the deadline of the request before.
// Connecting ends with the deadline, and after 30 s at the latest; a request that the deadline ends while connecting
// returns kHttpTimeout.
class HttpRequest {
public:
    int GetRequest(const char* url, char** body, uint64_t timeout);

    // With a `formLength` of 0, uploads the file at `path` as a multipart form. Above 0, sends up to that many
    // characters of the text `path` itself as a URL-encoded form. With `noResponse`, a missing or bad reply is no
    // error.
    int PostRequest(const char* url, const char* path, int64_t formLength, char** body, uint64_t timeout,
                    QIV_BOOL noResponse);

    // From any thread: ends the running request, and every later one, with kHttpCancelled.
    void UserQuit() { m_quit.request_stop(); }

    // Replaces HTTP_MAX_CONTENT_LEN as the longest body that later requests accept.
    void SetBodyLimit(size_t bytes) { m_bodyLimit = bytes; }

    // The last reply's status code; 0 when there was none.
    int GetStatus() const { return m_response.Status(); }
    bool StatusIsSuccess() const { return GetStatus() / 100 == 2; }

    // Whether the last request went out whole. It tells a silent peer from one that could not be reached.
    bool WasSent() const { return m_sent; }
    // How the last request ended, including what `noResponse` hid: kHttpRecvFailed is a close without an answer.
    int GetLastResult() const { return m_lastResult; }

private:
    int Get(const char* url, uint64_t timeout);
    int Post(const char* url, const char* path, int64_t formLength, uint64_t timeout);
    bool Begin(const char* url, uint64_t timeout);
    bool ConnectForGet();
    bool ConnectForPost();
    bool Connect();
    int NotConnected() const;
    std::string RequestHead(const char* method) const;
    int SendTimeOut(std::string_view bytes);
    int SendHead(std::string_view head);
    int SendUpload(const Qiv::InputFile& upload, const char* path);
    int SendForm(std::string_view form);
    int RecvResponse();
    int Deliver(char** body);

    std::stop_source m_quit;
    std::unique_ptr<QivSdk::I_Sock> m_socket;
    QivSdk::HttpUrl m_url;
    Qiv::Deadline m_deadline{};
    size_t m_bodyLimit = QivSdk::HTTP_MAX_CONTENT_LEN;
    QivSdk::CHttpResponse m_response;
    bool m_sent = false;
    int m_lastResult = 0;
};
