// A network with a round trip of its own, for a player far from the camera. The system here has no queueing
// discipline that delays, so the test makes its own line: two TUN devices, each in a network namespace of its own, and
// a thread that carries each packet from one to the other once it has waited its delay.
#pragma once

#include "base/CFd.h"

#include <chrono>
#include <string>
#include <thread>

namespace Qiv::Test {

// Moves the calling thread into a network namespace of its own, whose loopback is down: the line's addresses can then
// lie in 127.0.0.0/8, so that nothing on it could leave even the namespaces.
void EnterNewNetworkNamespace();

// One end of the line: a TUN device with an address and its peer's, in the calling thread's network namespace.
CFd MakeTun(const std::string& name, const std::string& address, const std::string& peer);

class CDelayLine {
public:
    CDelayLine(CFd a, CFd b, std::chrono::milliseconds eachWay);
    ~CDelayLine() = default;

private:
    void Run(const std::stop_token& stop) const;

    CFd m_a;
    CFd m_b;
    std::chrono::milliseconds m_delay;
    std::jthread m_thread;
};

} // namespace Qiv::Test
