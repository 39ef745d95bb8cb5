#pragma once

#include "p2p/p2p.h"

#include <cerrno>
#include <string>

namespace Qiv::P2p {

inline int SystemStatus(int error = errno)
{
    return P2P_SYSTEM_ERROR_BASE + error;
}

// The status of a STUN error response with this code.
constexpr int StunStatus(int code)
{
    return P2P_STUN_ERROR_BASE + code;
}

std::string StatusText(int status);

} // namespace Qiv::P2p
