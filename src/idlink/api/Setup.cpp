// Start, stop, options and diagnostics.
#include "base/Text.h"
#include "idlink/api/Shell.h"
#include "idlink/session/Capability.h"
#include "idlink/session/LanMessages.h"

using namespace Qiv;
using namespace Qiv::IdLink;

static_assert(sizeof(IDLINK_CAPABILITY) == 48 && sizeof(IDLINK_SESSION_CAPABILITY) == 51);

namespace {

constexpr size_t kMaxHostName = 127;
constexpr size_t kMacTextLength = 17;
// Some functions have an answer of their own to a wrong guard.
constexpr int kWrongGuardForMac = 9999;
constexpr int kWrongGuardForCapability = -9999;
constexpr int kWrongGuardForSilence = 255;

int Start(int udpPort, std::initializer_list<const char*> masterNames, bool autoAppend)
try {
    auto config = Config::FromSettings();
    if (!config)
        return IDLINK_ERR_ARGUMENT;
    config->udpPort = static_cast<uint16_t>(udpPort);
    config->autoAppend = autoAppend;
    for (const char* name : masterNames)
        config->masterNames.emplace_back(TextOf(name, kMaxHostName));
    return Library().Start(*config);
} catch (const std::bad_alloc&) {
    return IDLINK_ERR_MEMORY;
}

// What `read` gives of the running library, else 0.
int Peek(const std::function<int(Context&)>& read)
{
    return std::max(Library().Call(read), 0);
}

int PeekAtSession(int sid, int (*read)(const Session&))
{
    return Peek([&](Context& ctx) { return SessionAt(ctx, sid) ? read(*SessionAt(ctx, sid)) : 0; });
}

} // namespace

int IDLINK_Initialize()
{
    return IDLINK_Initialize2(0);
}

int IDLINK_Initialize2(int udpPort)
{
    return Start(udpPort, {}, true);
}

int IDLINK_Initialize_Internal(int udpPort, const char* host1, const char* host2, const char* host3, const char* host4,
                               int autoAppend, unsigned guard)
{
    if (guard != IDLINK_GUARD)
        return IDLINK_WRONG_GUARD;
    if (Peek([](Context&) { return 1; }))
        return IDLINK_ERR_RUNNING;
    return host1 || host2 ? Start(udpPort, {host1, host2, host3, host4}, autoAppend != 0) : IDLINK_ERR_NO_HOST_NAME;
}

int IDLINK_DeInitialize()
{
    return Library().Stop();
}

int IDLINK_ReInitSocket(int udpPort)
{
    return Library().Call(ReInitSocket, udpPort);
}

void IDLINK_Get_Version(unsigned* version)
{
    if (version)
        *version = IDLINK_VERSION;
}

void IDLINK_Set_Max_Session_Number(unsigned count)
{
    SetOption(&Options::sessionCount, count);
}

int IDLINK_Set_Connection_Option(const uint8_t* options)
{
    if (!options || options[0] > 1)
        return IDLINK_ERR_ARGUMENT;
    SetOption(&Options::parallel, options[0] == 1);
    return IDLINK_OK;
}

void IDLINK_Setup_LANConnection_Timeout(int ms)
{
    SetOption(&Options::lanTimeout, Millis(ms));
}

void IDLINK_Setup_P2PConnection_Timeout(int ms)
{
    SetOption(&Options::p2pTimeout, Millis(ms));
}

unsigned IDLINK_Setup_Session_Alive_Timeout(unsigned seconds)
{
    seconds = std::max(seconds, 1u);
    SetOption(&Options::aliveSeconds, seconds);
    return seconds;
}

void IDLINK_Setup_DetectNetwork_Timeout(int ms)
{
    SetOption(&Options::detectTimeout, Millis(ms));
}

void IDLINK_Setup_ErrorUpload(int on)
{
    SetOption(&Options::uploadsErrors, on != 0);
}

void IDLINK_TCPRelayOnly_TurnOn()
{
    SetOption(&Options::tcpRelayOnly, true);
}

void IDLINK_Set_Anvance_Mode(unsigned guard, int on)
{
    if (guard == IDLINK_GUARD)
        SetOption(&Options::requiresAdvanced, on != 0);
}

int IDLINK_SetMACAddr(const char* mac, unsigned guard)
{
    if (guard != IDLINK_GUARD)
        return kWrongGuardForMac;
    if (!mac || TextOf(mac, kMacTextLength + 1).size() > kMacTextLength)
        return IDLINK_ERR_ARGUMENT;
    SetOption(&Options::macText, mac);
    return IDLINK_OK;
}

void IDLINK_Set_Device_Name(const char* name)
{
    if (name)
        SetOption(&Options::deviceName, std::string(TextOf(name, kMaxNameLength)));
}

void IDLINK_Set_Log_Path(const char*, unsigned) {}

void IDLINK_ConnModeChange_CallBack(IDLINK_PathCallback callback)
{
    Library().Configure([callback](Options& options) {
        if (!options.onPathChange)
            options.onPathChange = callback;
    });
}

int IDLINK_Get_Nat_Type(unsigned guard)
{
    return guard == IDLINK_GUARD ? Peek([](Context& ctx) { return ctx.host.NatType(); }) : IDLINK_WRONG_GUARD;
}

int IDLINK_IsLiteMode(unsigned guard)
{
    return guard != IDLINK_GUARD || Peek([](Context& ctx) { return ctx.isLite; });
}

int IDLINK_Get_Capability(const char* uid, IDLINK_CAPABILITY* out, unsigned guard)
{
    if (guard != IDLINK_GUARD)
        return kWrongGuardForCapability;
    return uid && out ? Library().Call(GetCapability, uid, out) : IDLINK_ERR_ARGUMENT;
}

void getMasterList(const sockaddr_in** table, int* count, unsigned guard)
{
    if (guard != IDLINK_GUARD || !table || !count)
        return;
    thread_local std::array<sockaddr_in, CServerDirectory::kMasterCount> t_masters;
    t_masters = {};
    Library().Call([](Context& ctx) {
        std::ranges::transform(ctx.directory.MasterTable(), t_masters.begin(),
                               [](Address master) { return master.ip != 0 ? master.ToSockaddr() : sockaddr_in{}; });
        return IDLINK_OK;
    });
    *table = t_masters.data();
    *count = static_cast<int>(t_masters.size());
}

int RT(int sid, unsigned guard)
{
    if (guard != IDLINK_GUARD)
        return IDLINK_WRONG_GUARD;
    return PeekAtSession(sid, [](const Session& session) { return static_cast<int>(PacingInterval(session).count()); });
}

int AT(int sid, unsigned guard)
{
    if (guard != IDLINK_GUARD)
        return kWrongGuardForSilence;
    return PeekAtSession(sid, [](const Session& session) { return static_cast<int>(session.silentSeconds); });
}

int XD()
{
    return -1;
}

void setCapability(IDLINK_SESSION_CAPABILITY* block, int value)
{
    if (block)
        std::ranges::fill((*block = {}).flags, static_cast<uint8_t>(value));
}

void setCapability2(IDLINK_CAPABILITY* block, int value)
{
    if (block)
        std::ranges::fill((*block = {}).flags, static_cast<uint8_t>(value));
}
