#include "qiv/live.h"

#include "live/CLiveCenter.h"
#include "live/Log.h"

CLiveCenter* qiv_create_LIVE_instance(void)
{
    try {
        return new CLiveCenter;
    } catch (const std::exception& error) {
        LIVE_LOG("no live server: %s", error.what());
        return nullptr;
    }
}

void qiv_set_LIVE_info(CLiveCenter* center, int port)
{
    if (center)
        center->SetListenPort(port);
}

int qiv_start_LIVE_service(CLiveCenter* center)
{
    return center && center->StartService() ? 0 : -1;
}

void qiv_put_LIVE_media(CLiveCenter* center, const QIVDEC_DATA* record, int length)
{
    if (!center || !record || length < static_cast<int>(sizeof *record))
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    center->PutMedia(*record, Qiv::AsBytes(bytes + sizeof *record, static_cast<size_t>(length) - sizeof *record));
}

int qiv_get_LIVE_state(CLiveCenter* /*center*/)
{
    return 0;
}

void qiv_stop_LIVE_service(CLiveCenter* center)
{
    if (center)
        center->StopService();
}

void qiv_destory_LIVE_instance(CLiveCenter* center)
{
    delete center;
}
