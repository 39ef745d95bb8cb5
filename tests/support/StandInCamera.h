#pragma once

#include "base/Bytes.h"
#include "support/CChildProcess.h"

#include <mutex>

namespace Qiv::Test {

// tests/peers/camera.py in a process of its own, driven in Python with the camera's attributes as variables:
//
//     CStandInCamera camera("encrypted=True");
//     camera.Run("fault('getDevName', result=-3)");
//     ... log in at 127.0.0.1, camera.WebPort(), as kUser with kPassword ...
//     camera.Await("sessions == 1");
//     EXPECT_EQ(camera.Run("commands()"), "cmd=getDevName");
//
// A Python error throws. Threads may share the camera; their calls take turns.
class CStandInCamera {
public:
    static constexpr const char* kUser = "admin";
    static constexpr const char* kPassword = "secret";

    // `arguments` are those of Python's Camera(...). The camera listens when this returns.
    explicit CStandInCamera(std::string_view arguments = "");

    uint16_t WebPort() const { return m_webPort; }
    uint16_t MediaPort() const { return m_mediaPort; }

    // Runs one line. An expression gives its value: bytes and texts as they are, a list's items joined by line feeds.
    std::string Run(std::string_view python);
    Bytes RunForBytes(std::string_view python) { return ToBytes(AsBytes(Run(python))); }
    int RunForInt(std::string_view python) { return std::stoi(Run(python)); }

    // Returns once the expression is true, and throws when that takes too long.
    void Await(std::string_view condition);

private:
    std::mutex m_mutex;
    CChildProcess m_process;
    uint16_t m_webPort = 0;
    uint16_t m_mediaPort = 0;
};

// A Python expression for these bytes, or for this text.
std::string PyBytes(ByteView bytes);
std::string PyText(std::string_view text);

} // namespace Qiv::Test
