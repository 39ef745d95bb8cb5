// The live tests stand between the server and two calls of the system: send, so that a connection can take less than it
// would or a thread can fall behind, and syslog, to see which thread writes each line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Qiv::Test {

// While it lives, each send on the connection whose far end has port `peerPort` takes at most `bytes`, and one that
// would take nothing fails with EAGAIN, as on a full socket. One at a time.
class CSendLimit {
public:
    CSendLimit(uint16_t peerPort, size_t bytes);
    ~CSendLimit();
    CSendLimit(const CSendLimit&) = delete;
    CSendLimit& operator=(const CSendLimit&) = delete;

    // The sends that this thread has made on a limited connection, ever.
    static size_t TriedOnThisThread();
};

// While it lives, each send made on a thread of this name waits first, up to `longestMs` (drawn from `seed`), as a
// thread that falls behind does. One at a time.
class CSlowSends {
public:
    CSlowSends(const char* threadName, int longestMs, uint64_t seed);
    ~CSlowSends();
    CSlowSends(const CSlowSends&) = delete;
    CSlowSends& operator=(const CSlowSends&) = delete;
};

struct LogLine {
    std::thread::id thread;
    std::string text;
};

// Every line written to the system log so far.
std::vector<LogLine> LogLines();
// Those written on this thread.
size_t LogLinesOfThisThread();

} // namespace Qiv::Test
