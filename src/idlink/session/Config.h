#pragma once

#include "idlink/idlink.h"
#include "idlink/session/CScrambler.h"

#include <string>

namespace Qiv::IdLink {

// What a start is given, and what stays fixed until the stop.
struct Config {
    // Fails when a setting is malformed.
    static std::optional<Config> FromSettings();

    CScrambler scrambler;
    std::string alphabet{}; // Of challenges and session keys.
    std::vector<uint32_t> masters{};
    std::vector<std::string> fallbackMasterNames{}; // For a device that reaches none of the masters.
    std::vector<uint32_t> testHosts{};
    uint32_t diagnosticHost = 0;

    uint16_t udpPort = 0;
    // Where there are any, these name the masters, and `masters` only follows them if `autoAppend` is set.
    std::vector<std::string> masterNames{};
    bool autoAppend = true;
    // For debugging: peers may be silent for any length of time.
    bool ignoresSilence = false;

    // A master named as the host itself means that there are no servers at all.
    bool IsLanOnly() const;
};

// Whether the file that switches the silence time-outs off lies in the working directory.
bool HasNoTimeoutFile();

// What the application may set at any time, and the little else that outlives a stop.
struct Options {
    static constexpr Millis kDefault{-1};
    static constexpr Millis kDefaultDetectTimeout = 10s;

    unsigned sessionCount = 128;
    bool parallel = true;
    unsigned aliveSeconds = 60;
    Millis lanTimeout = kDefault;
    Millis p2pTimeout = kDefault;
    Millis detectTimeout = kDefaultDetectTimeout;
    bool tcpRelayOnly = false;
    bool requiresAdvanced = false;
    bool uploadsErrors = false;
    bool stopConnect = false;
    std::string macText;
    std::string deviceName;

    IDLINK_PathCallback onPathChange = nullptr;
    IDLINK_LoginInfoCallback onLoginInfo = nullptr;
    IDLINK_LoginPacketCallback onLoginPacket = nullptr;

    unsigned invalidUidCount = 0;
    uint32_t lanPassNumber = 0;
};

} // namespace Qiv::IdLink
