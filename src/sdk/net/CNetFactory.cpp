/*
 * Turns a kind into a new socket on the heap; kinds 0, 1 and 4 give null silently, while those
 * outside 0 to 4 are also logged.
 */
#include "sdk/net/CNetFactory.h"

#include "base/CQivLog.h"
#include "sdk/net/CSSL.h"

namespace QivSdk {

I_Sock* CNetFactory::CreateNet(QIVNET_TYPE type)
{
    constexpr int kLastKind = 4;
    if (type == QIVNET_TCP)
        return new CTCP;
    if (type == QIVNET_SSL)
        return new CSSL;
    if (type < 0 || type > kLastKind)
        QIV_LOG_ERROR("CreateNet failed! The type is error!");
    return nullptr;
}

void CNetFactory::DeleteNet(I_Sock* socket)
{
    delete socket;
}

} // namespace QivSdk
