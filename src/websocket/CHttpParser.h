#pragma once

#include "base/CFd.h"
#include "base/Clock.h"

#include <stop_token>
#include <string>
#include <string_view>

// One blocking HTTP/1.1 exchange on a connection of its own: setRequest, createHttpSocket, httpConnect, httpRequest,
// httpResponse. Chunked bodies are collected as they come.
class CHttpParser {
public:
    // The results of the steps.
    static constexpr int kNoFile = 6;
    static constexpr int kBadMethod = 7;
    static constexpr int kTimeout = 10;
    static constexpr int kClosed = 11;
    static constexpr int kFailed = 12;
    static constexpr int kCancelled = 13;
    static constexpr int kDone = 15;

    // Builds a GET, or a multipart POST of `file`. `host`, `file` and `credential` may be null.
    // Returns the request, or null with the reason in GetErrorNUM.
    const char* setRequest(const char* path, const char* method, const char* host, const char* file,
                           const char* credential);

    // Puts whole header lines, each ending in CRLF, into the request that setRequest built.
    void AddHeaders(std::string_view lines);

    void createHttpSocket();
    int httpConnect(const char* host, unsigned short port);
    int httpRequest();
    // `tries` is the silence to bear, in steps of 20 ms. A body without a length ends with kClosed.
    int httpResponse(int tries);
    void closeHttpSocket() { m_socket.Reset(); }

    // From any thread: the step under way returns kCancelled.
    void Cancel() { m_quit.request_stop(); }

    // Whether a complete and usable response head has arrived.
    bool HasResponse() const { return !m_head.empty(); }

    const char* GetContentData() const { return m_recvData.empty() ? nullptr : m_recvData.c_str(); }
    int GetContentLength() const { return static_cast<int>(m_recvData.size()); }
    const char* GetSendData() const { return m_sendData.empty() ? nullptr : m_sendData.c_str(); }
    int GetSendDataLength() const { return static_cast<int>(m_sendData.size()); }
    int GetErrorNUM() const { return m_iError; }
    void mallocSendData(int size) { m_sendData.assign(size, '\0'); }
    void freeContentData() { m_recvData = {}; }
    void freeSendData() { m_sendData = {}; }

private:
    bool SetPostRequest(const std::string& start, const char* file);
    int Wait(short events, Qiv::Deadline deadline) const;
    int Receive(std::string& into, size_t limit, Qiv::Clock::duration& patience) const;
    int ReceiveResponse(Qiv::Clock::duration patience);

    int m_iError = 0;
    std::string m_head;
    std::string m_sendData;
    std::string m_recvData;
    std::stop_source m_quit;
    Qiv::CFd m_socket;
};

// Returns 0 when a response head arrived, with as much of the body as followed; else kFailed or kCancelled.
// `headers` are whole header lines, each ending in CRLF, for the request.
int httpGetReq(const char* path, const char* host, unsigned short port, std::string& body, int tries,
               std::string_view headers = {});
