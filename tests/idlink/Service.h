// What the tests of the running library share. The client is the process's own library, behind its C functions.
#pragma once

#include "idlink/fixture/CEndpoint.h"
#include "idlink/fixture/StandInIdLink.h"
#include "support/Async.h"
#include "support/Files.h"

#include <gtest/gtest.h>

namespace Qiv::Test {

using namespace IdLink;

// Gives the test's network namespace a LAN, on which it is 10.7.0.1.
void AddLan();

// The process's library, started as the SDK starts it.
struct CClient {
    CClient();
    ~CClient();

    static int Connect(const char* uid = kIdLinkUid)
    {
        return IDLINK_Connect_ByUID_Parallel(uid, IDLINK_Get_SessionID());
    }
    static IDLINK_SESSION_INFO_EX Info(int sid);
    static int UdpPort();
};

// A session from the client to a device. Failures throw.
struct CConnection {
    explicit CConnection(std::string_view server = "", const std::function<void()>& beforeConnect = {},
                         const std::function<void(Options&)>& configureDevice = {});

    // The client's and the device's id.
    std::pair<int, int> OpenRdt(uint8_t channel);
    // Sends `size` bytes each way on each of two new channels, and expects them all. `midway` runs while they flow.
    void Exchange(size_t size, const std::function<void()>& midway = {});

    CStandInIdLinkService service;
    CEndpoint device;
    CClient client;
    int sid = -1;
    int deviceSid = -1;
};

} // namespace Qiv::Test
