#pragma once

#include "base/Bytes.h"
#include "support/CChildProcess.h"

#include <mutex>

namespace Qiv::Test {

// A stand-in device in a process of its own, driven in Python with its attributes as variables.
// A Python error throws. Threads may share the peer; their calls take turns.
class CRemotePeer {
public:
    // `script` lies in tests/peers/, and `arguments` are those of its class.
    CRemotePeer(std::string_view script, std::string_view arguments);

    // Runs one line. An expression gives its value: bytes and texts as they are, a list's items joined by line feeds.
    // `limit` bounds the wait for its end.
    std::string Run(std::string_view python, std::chrono::milliseconds limit = kPatience);
    Bytes RunForBytes(std::string_view python) { return ToBytes(AsBytes(Run(python))); }
    int RunForInt(std::string_view python) { return std::stoi(Run(python)); }

    // Returns once the expression is true, and throws when that takes too long.
    void Await(std::string_view condition);

private:
    std::mutex m_mutex;
    CChildProcess m_process;
};

// A Python expression for these bytes, or for this text.
std::string PyBytes(ByteView bytes);
std::string PyText(std::string_view text);

} // namespace Qiv::Test
