#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class I_Parse;

// Results of the send operations.
enum {
    SENDBUF_FULL = 768,    // the socket took nothing for 100 ms
    SENDBUF_ERROR = 769,   // the connection is broken or has ended
    SENDBUF_OK = 770,      // sent; from onSend also sent in part
    SENDBUF_TIMEOUT = 771, // the tries are used up
    SENDBUF_AGAIN = 772,   // interrupted
};

// Results of onRecv that are no byte count.
enum {
    SOCKETERROR = -1,
    SOCKETTIMEOUT = -2,
    SOCKETSERVERCLOSE = -3,
};

// The writable bytes that SendFrameTimeOut needs in front of its payload.
constexpr size_t kFrameHeadRoom = 10;

// The customary patience with a peer that does not read: 20 s.
constexpr int kSendTries = 200;

// What the parser remembers of one connection between two units.
struct tagParseState {
    std::string fragments;          // the payload so far of a fragmented message
    size_t fragmentsWireLength = 0; // 0 when no fragmented message is under way
    bool discarding = false;        // a request's body may follow, so nothing more is parsed
    bool admitted = false;          // a WebSocket handshake was accepted
    size_t headScanned = 0;         // how much of the request head under way holds no empty line
    std::string_view requestHead;   // of the CGI request being handled, during its callback
};

// One connection of the web server. Any thread may send or quit; only the connection's own thread receives.
class I_Sock {
public:
    virtual ~I_Sock() = default;

    // Sends all bytes, never interleaved with another thread's. Each 100 ms without progress uses up a try. When it
    // fails with a part sent, the connection ends, since the peer could make no sense of what followed.
    virtual int SendTimeOut(const char* buffer, long long length, int tries) = 0;

    // Sends one binary frame, whose header is written into the kFrameHeadRoom bytes before `payload`.
    virtual int SendFrameTimeOut(char* payload, long long length, int tries) = 0;

    // One attempt. Adds to `sent` after a partial send, and sets it to 0 after a complete one.
    virtual int onSend(const char* buffer, long long length, int& sent) = 0;

    // Reads what has arrived, waiting up to 10 ms for it.
    virtual int onRecv(void* buffer, unsigned long size) = 0;

    // The bytes received and not yet parsed. One byte past the capacity is writable too.
    virtual char* GetRecvBuf(int& length, int& capacity) = 0;
    // Also puts a NUL after the data.
    virtual void SetRecvLen(int length) = 0;

    virtual void SetParse(I_Parse* parser) = 0;
    virtual I_Parse* GetParse() = 0;
    virtual tagParseState& GetParseState() = 0;

    virtual int GetSock() = 0;
    // Takes the descriptor over.
    virtual void SetSock(int descriptor) = 0;
    // The peer's dotted address; `text` stays as it was when there is none.
    virtual void GetSockAddr(std::string& text) = 0;
    virtual int GetSockType() = 0;

    // Ends the connection: nothing more is received or sent, and a send that is waiting fails.
    virtual void UsrQuit() = 0;
    virtual bool IsUsrQuit() = 0;
};
