// The far side of the P2P transport. A test that uses CP2pDevice NEEDS p2p-peer.
#pragma once

#include "support/CChildProcess.h"
#include "support/CScopedSetting.h"

#include <sys/socket.h>

#include <optional>

namespace Qiv::Test {

// tests/peers/p2p_service.py: a dispatch server and a P2P server at fixed ports of kHost, or of kHostV6 for AF_INET6.
// Both listen when the constructor returns, and the settings then name them and their password, for this process and
// its children, until it goes.
class CStandInP2pService {
public:
    static constexpr const char* kHost = "127.0.0.2";
    static constexpr const char* kHostV6 = "::1";
    static constexpr uint16_t kPort = 3478;
    static constexpr const char* kPassword = "standinpass1";

    // Make the first one before the SDK starts, and let it go after the SDK ends, as it reloads the settings.
    explicit CStandInP2pService(const Command& options = {}, int family = AF_INET);

    // The server text of a transport at the service made last: its host, and for IPv6 the family on a line of its own.
    static std::string ServerText();

    // The next line of its output that starts with `prefix`.
    std::string Await(std::string_view prefix);

private:
    CChildProcess m_process;
    std::optional<CScopedSetting> m_china;
    std::optional<CScopedSetting> m_foreign;
    std::optional<CScopedSetting> m_password;
};

// A device's end of the tunnel, in a process of its own. It is registered under `uid` (the first 20 characters of a
// whole UID) when the constructor returns, and leads every tunnelled connection to 127.0.0.1 at `servicePort`.
class CP2pDevice {
public:
    CP2pDevice(const std::string& uid, uint16_t servicePort);

    // Leaves in order, which the callers learn at once. The destructor kills it, which they learn from its silence.
    void Leave();

private:
    CChildProcess m_process;
};

} // namespace Qiv::Test
