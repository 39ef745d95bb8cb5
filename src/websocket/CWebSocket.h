#pragma once

#include "base/CFd.h"
#include "websocket/I_Sock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>

// An accepted TCP connection with its receive buffer. Ending it shuts the socket down but keeps the descriptor until
// the object goes, so a late send can never reach another connection that was given the same number.
class CWebSocket : public I_Sock {
public:
    // After `serverQuit`, a send that would have to wait for the peer fails instead.
    explicit CWebSocket(int capacity, std::stop_token serverQuit = {});
    ~CWebSocket() override;

    int SendTimeOut(const char* buffer, long long length, int tries) override;
    int SendFrameTimeOut(char* payload, long long length, int tries) override;
    int onSend(const char* buffer, long long length, int& sent) override;
    int onRecv(void* buffer, unsigned long size) override;

    char* GetRecvBuf(int& length, int& capacity) override;
    void SetRecvLen(int length) override;
    void SetParse(I_Parse* parser) override { m_pParser = parser; }
    I_Parse* GetParse() override { return m_pParser; }
    tagParseState& GetParseState() override { return m_parseState; }

    int GetSock() override { return m_socket.Get(); }
    void SetSock(int descriptor) override { m_socket.Reset(descriptor); }
    void GetSockAddr(std::string& text) override;
    int GetSockType() override { return 0; }

    void UsrQuit() override;
    bool IsUsrQuit() override;

private:
    Qiv::CFd m_socket;
    const int mMaxSize;
    // A mapping of its own, so that a connection that ends gives every page of it back at once, whatever the
    // allocator would keep.
    struct Unmap {
        size_t size;
        void operator()(char* buffer) const;
    };
    const std::unique_ptr<char, Unmap> m_buffer;
    const std::stop_token m_serverQuit;
    int m_iRecvLength = 0;
    tagParseState m_parseState;
    std::atomic<I_Parse*> m_pParser = nullptr;
    std::atomic<bool> m_bUsrQuit = false;
    std::mutex m_sendMutex;
};
