// What the registry keeps for the protocols: the two RSA pairs and the ranks of the roads.

#include "sdk/crypto/CEncrypt.h"
#include "sdk/crypto/CRsaPair.h"
#include "sdk/registry/CHandleManager.h"

#include <mutex>

namespace QivSdk {
namespace {

// Neither pair changes once it is made, so threads share them without a lock. Like the registry, they are never
// destroyed.
const CEncrypt& CameraPair()
{
    static const CEncrypt* const pair = [] {
        auto* keys = new CEncrypt;
        keys->RsaCreateRootCert(); // After a failure, each operation reports its own.
        return keys;
    }();
    return *pair;
}

const CRsaPair& RecorderPair()
{
    static const CRsaPair pair;
    return pair;
}

struct ConnectLevels {
    uint32_t ip = 1;
    uint32_t p2p = 3;
    uint32_t ddns = 2;
};

std::mutex gLevelsMutex;
ConnectLevels gLevels;

} // namespace

int CHandleManager::GetPubKeyFromRsa(char* buf, int* len)
{
    return CameraPair().GetPubKeyFromRsa(buf, len);
}

int CHandleManager::RsaDecode(const char* in, int len, char* out, QIV_BOOL flag)
{
    return CameraPair().RsaDecode(in, len, out, flag);
}

const uint32_t* CHandleManager::GetPubKeyValueFromRsa()
{
    return RecorderPair().Modulus().GetValue();
}

std::string CHandleManager::DecodeKeyFromRsa(const char* hex)
{
    return hex ? RecorderPair().Decrypt(hex) : std::string();
}

void CHandleManager::setConnectLev(uint32_t ip, uint32_t p2p, uint32_t ddns)
{
    std::lock_guard lock(gLevelsMutex);
    gLevels = {ip, p2p, ddns};
}

void CHandleManager::getConnectLev(uint32_t* ip, uint32_t* p2p, uint32_t* ddns)
{
    std::lock_guard lock(gLevelsMutex);
    if (ip)
        *ip = gLevels.ip;
    if (p2p)
        *p2p = gLevels.p2p;
    if (ddns)
        *ddns = gLevels.ddns;
}

} // namespace QivSdk
