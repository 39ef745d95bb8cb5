#include "sdk/net/CSSL.h"

#include "base/CQivLog.h"

namespace QivSdk {

int CSSL::RecvSome(std::span<uint8_t> /*buffer*/, Qiv::Deadline /*deadline*/, const std::stop_token& /*stop*/)
{
    QIV_LOG_ERROR("CSSL::Recv failed: _SOCKET_ERROR");
    return _SOCKET_ERROR;
}

} // namespace QivSdk
