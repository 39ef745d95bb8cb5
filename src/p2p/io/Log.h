#pragma once

#include "p2p/p2p.h"

namespace Qiv::P2p {

enum LogLevel : int { kInfo = 4, kTrace = 5 };

void SetLogLevel(int level);
void SetLogSink(p2p_log_cb sink);
bool IsLogged(LogLevel level);

// Writes one line to the sink, or to standard output where there is none. No password goes in.
[[gnu::format(printf, 2, 3)]] void WriteLog(const char* sender, const char* format, ...);

} // namespace Qiv::P2p

// The arguments are evaluated only when the line is written.
#define P2P_LOG_AT(level, ...) (::Qiv::P2p::IsLogged(level) ? ::Qiv::P2p::WriteLog(__VA_ARGS__) : void())
#define P2P_LOG(...) P2P_LOG_AT(::Qiv::P2p::kInfo, __VA_ARGS__)
#define P2P_TRACE(...) P2P_LOG_AT(::Qiv::P2p::kTrace, __VA_ARGS__)
