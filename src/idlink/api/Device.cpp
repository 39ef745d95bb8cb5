// Searching for devices, and being one.
#include "base/Text.h"
#include "idlink/api/Shell.h"

using namespace Qiv;
using namespace Qiv::IdLink;

namespace {

// Fills the caller's records as far as they go, and returns how many.
template <class Record>
int Export(const FoundDevices& found, Record* records, int capacity)
{
    const size_t count = std::min(found.size(), static_cast<size_t>(capacity));
    for (size_t i = 0; i < count; ++i) {
        CopyText(records[i].uid, found[i].uid);
        CopyText(records[i].ip, found[i].address.IpText());
        records[i].port = found[i].address.port;
        if constexpr (requires { records->name; })
            CopyText(records[i].name, found[i].name);
        if constexpr (requires { records->isNew; })
            records[i].isNew = found[i].isNew;
    }
    return static_cast<int>(count);
}

template <class Record>
int List(Record* records, int capacity, int waitMs, std::optional<Millis> interval = {})
{
    if (!records || capacity <= 0 || waitMs <= 0 || (interval && *interval <= 0ms))
        return IDLINK_ERR_ARGUMENT;
    FoundDevices found;
    if (const int error = Library().Call(ListDevices, Millis(waitMs), interval, &found))
        return error;
    std::fill_n(records, capacity, Record{});
    return Export(found, records, capacity);
}

} // namespace

int IDLINK_Lan_Search(IDLINK_LAN_DEVICE* devices, int capacity, int waitMs)
{
    return List(devices, capacity, waitMs);
}

int IDLINK_Lan_Search2(IDLINK_NAMED_LAN_DEVICE* devices, int capacity, int waitMs)
{
    return List(devices, capacity, waitMs);
}

int IDLINK_Lan_Search2_Ex(IDLINK_NAMED_LAN_DEVICE* devices, int capacity, int waitMs, int intervalMs)
{
    return List(devices, capacity, waitMs, Millis(intervalMs));
}

int IDLINK_Search_Device_Start(int waitMs, int intervalMs)
{
    return Library().Call([=](Context& ctx) -> int {
        return waitMs < 0 || intervalMs < 0 ? IDLINK_ERR_ARGUMENT
                                            : StartBackgroundSearch(ctx, Millis(waitMs), Millis(intervalMs));
    });
}

int IDLINK_Search_Device_Result(IDLINK_FOUND_DEVICE* devices, int capacity, unsigned all)
{
    if (!devices || capacity <= 0 || all > 1)
        return IDLINK_ERR_ARGUMENT;
    FoundDevices found;
    if (Library().Call(TakeBackgroundResults, static_cast<size_t>(capacity), all == 1, &found) != IDLINK_OK)
        return IDLINK_ERR_NOT_SEARCHING;
    return Export(found, devices, capacity);
}

int IDLINK_Search_Device_Stop()
{
    return Library().Call(StopBackgroundSearch) == IDLINK_OK ? IDLINK_OK : IDLINK_ERR_NOT_SEARCHING;
}

int IDLINK_Device_Login(const char* uid, const char*, const char*)
{
    return Library().Call(DeviceLogin, uid);
}

int IDLINK_Get_Login_Info(unsigned* loginInfo)
{
    return Library().Call([loginInfo](Context& ctx) {
        if (loginInfo)
            *loginInfo = ctx.device.loginInfo;
        return ctx.device.unansweredLogins;
    });
}

void IDLINK_Get_Login_Info_ByCallBackFn(IDLINK_LoginInfoCallback callback)
{
    if (callback)
        SetOption(&Options::onLoginInfo, callback);
}

void IDLINK_Register_LoginPacketCallback(IDLINK_LoginPacketCallback callback, unsigned guard)
{
    Library().Configure([=](Options& options) {
        if (guard == IDLINK_GUARD && !options.onLoginPacket)
            options.onLoginPacket = callback;
    });
}

void IDLINK_UnRegister_LoginPacketCallback(unsigned guard)
{
    if (guard == IDLINK_GUARD)
        SetOption(&Options::onLoginPacket, nullptr);
}

int IDLINK_Listen(unsigned timeoutMs)
{
    return Library().Call(Listen, timeoutMs);
}

int IDLINK_Listen2(unsigned timeoutMs, const char* key, unsigned secureMode)
{
    return Library().Call(ListenSecurely, timeoutMs, key, secureMode);
}

void IDLINK_Listen_Exit()
{
    Library().Call(ExitListen);
}
