#pragma once

#include "support/CRemotePeer.h"

namespace Qiv::Test {

// tests/peers/camera.py in a process of its own, driven in Python with the camera's attributes as variables:
//
//     CStandInCamera camera("encrypted=True");
//     camera.Run("fault('getDevName', result=-3)");
//     ... log in at 127.0.0.1, camera.WebPort(), as kUser with kPassword ...
//     camera.Await("sessions == 1");
//     EXPECT_EQ(camera.Run("commands()"), "cmd=getDevName");
class CStandInCamera : public CRemotePeer {
public:
    static constexpr const char* kUser = "admin";
    static constexpr const char* kPassword = "secret";

    // `arguments` are those of Python's Camera(...). The camera listens when this returns.
    explicit CStandInCamera(std::string_view arguments = "");

    uint16_t WebPort() const { return m_webPort; }
    uint16_t MediaPort() const { return m_mediaPort; }

private:
    uint16_t m_webPort = 0;
    uint16_t m_mediaPort = 0;
};

} // namespace Qiv::Test
