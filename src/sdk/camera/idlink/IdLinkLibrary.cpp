#include "sdk/camera/idlink/IdLinkLibrary.h"

#include "base/CQivLog.h"
#include "idlink/idlink.h"
#include "idlink/rdt.h"

#include <atomic>

namespace QivSdk {
namespace {

constexpr uint8_t kParallelConnects[] = {1, 0, 1};

std::atomic<unsigned> g_run = 0;

} // namespace

bool StartIdLinkLibrary()
{
    IDLINK_Set_Connection_Option(kParallelConnects);
    if (IDLINK_Initialize2(0) != IDLINK_OK) {
        QIV_LOG_ERROR("IDLINK_Initialize error!!");
        return false;
    }
    // The SDK has a LAN search of its own.
    IDLINK_Setup_LANConnection_Timeout(0);

    // RDT outlives a stop while someone still holds one of its channels, and is none the worse for it.
    if (const int result = RDT_Initialize(); result <= 0 && result != RDT_ERR_RUNNING) {
        QIV_LOG_ERROR("RDT_Initialize error!!");
        IDLINK_DeInitialize();
        return false;
    }
    unsigned version = 0;
    IDLINK_Get_Version(&version);
    QIV_LOG_INFO("idlink ver=%08x rdt ver=%08x", version, RDT_GetRDTApiVer());
    return true;
}

void StopIdLinkLibrary()
{
    RDT_DeInitialize();
    IDLINK_DeInitialize();
    ++g_run;
}

unsigned IdLinkRun()
{
    return g_run;
}

} // namespace QivSdk
