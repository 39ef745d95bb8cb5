#pragma once

#include <cstddef>

namespace QivSdk {

// The longest body that the HTTP client accepts unless its caller raises the limit.
inline constexpr size_t HTTP_MAX_CONTENT_LEN = 0x40000;

inline constexpr int kHttpNotConnected = 0;
inline constexpr int kHttpBadChunk = -192;   // A malformed or unfinished chunked body.
inline constexpr int kHttpBadMessage = -195; // A bad or overlong header, too large a body, or an unreadable upload.
inline constexpr int kHttpCancelled = -196;
inline constexpr int kHttpRecvFailed = -197; // The connection ended before the reply did.
inline constexpr int kHttpBadUrl = -199;
inline constexpr int kHttpTimeout = -200;
inline constexpr int kHttpSendFailed = -253;

} // namespace QivSdk
