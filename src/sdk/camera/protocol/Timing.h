// The periods and limits of a camera session.
#pragma once

#include <chrono>

namespace QivSdk::Protocol {

inline constexpr std::chrono::milliseconds kConnectRetryPause{40};
inline constexpr std::chrono::seconds kProbeLimit{5};
inline constexpr std::chrono::seconds kHeartbeatPeriod{3};
inline constexpr std::chrono::seconds kSilenceLimit{20};
inline constexpr std::chrono::seconds kNoVideoLimit{5};
inline constexpr std::chrono::seconds kPictureLinkLimit{5};

} // namespace QivSdk::Protocol
