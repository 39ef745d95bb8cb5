#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace QivSdk {

// Why a connection to a device could not be made: a refusal, a name that does not resolve, a device that does not
// answer. Each reason goes to the SDK's log, and to the listener, which hears a reason that repeats at once the
// first time and then at most every few seconds, with the number of times it came meanwhile.
void ReportConnectionFailure(const std::string& reason);

// A connection to a device was made: some host answered. Counted for the whole process.
void ReportConnectionMade();
uint64_t ConnectionsMade();

// The program's own log, for a program that silences the SDK's. Null removes it.
void SetConnectionFailureListener(std::function<void(const std::string&)> listener);

} // namespace QivSdk
