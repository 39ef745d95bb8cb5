// From the camera's results to the SDK's.
#pragma once

namespace QivSdk::Protocol {

// The camera's result for a command that it could not finish in time. A firmware upload that made it restart reads so.
inline constexpr int kCgiTimedOut = -5;

// For the "result" of a CGI reply.
int CGIResultParse(int result);

// For the "result" and the "logInResult" of the logIn command.
int LoginResultParse(int result);

} // namespace QivSdk::Protocol
