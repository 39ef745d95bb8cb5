#pragma once

// A stream socket of the live server. It is never destroyed through this interface.
class CSockBase {
public:
    static constexpr int kFailed = -1;
    static constexpr int kPeerClosed = -3;
    static constexpr int kStopped = -4;

    // Opens an IPv4 socket. Returns its descriptor, or kFailed.
    virtual int _createsocket() = 0;
    // Makes the socket non-blocking, and its writes leave at once. Returns 1.
    virtual int _setsocketsomeopt() = 0;
    // Connects to an address or a name, within about 3 s. Returns 1, kStopped, or kFailed.
    virtual int _connect(const char* host, short port) = 0;
    // From any thread: stops a running _connect, and later ones on the same socket. Returns 0.
    virtual int _connectQuit() = 0;
    // One send, after waiting 10 ms at most for room. Returns the bytes taken, which may be few or none, or kFailed.
    virtual int _send(const char* buf, int len, int flags) = 0;
    // One receive, after waiting 10 ms at most for data. Returns the bytes received, 0, kPeerClosed or kFailed.
    virtual int _recv(char* buf, int size, int flags) = 0;
    // Returns 1, also when there is no socket.
    virtual int _closesocket() = 0;

protected:
    ~CSockBase() = default;
};
