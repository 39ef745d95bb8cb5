#include "idlink/session/KeyExchange.h"
#include "idlink/session/Sessions.h"

namespace Qiv::IdLink {
namespace {

constexpr size_t kRememberedClients = 128;

bool AwaitsListener(const Session& session)
{
    return session.role == Role::Device && session.state >= SessionState::Connected && !session.handedToListener;
}

bool IsExceedSession(const Context& ctx)
{
    return std::ranges::count(ctx.sessions, nullptr) == 0 && !FindSession(ctx, AwaitsListener);
}

template <class T>
void Remember(std::deque<T>& latest, const T& item)
{
    if (latest.size() == kRememberedClients)
        latest.pop_back();
    latest.push_front(item);
}

uint16_t SecureRequestOf(const Context& ctx, const RandomId& client)
{
    for (const auto& [id, secureMode] : ctx.device.secureRequests) {
        if (id == client)
            return secureMode;
    }
    return IDLINK_SECURE_NEVER;
}

// Gives 0 or an error, after which the session is gone.
int Secure(Context& ctx, Session& session, const char* key, unsigned secureMode)
{
    const uint16_t request = SecureRequestOf(ctx, session.randomId);
    if (request != IDLINK_SECURE_NEVER && secureMode != IDLINK_SECURE_NEVER) {
        const int error = CertifyAsDevice(ctx, session, SecretFromText(key));
        if (error != 0)
            CloseSession(ctx, session);
        return error;
    }
    if (request != IDLINK_SECURE_ALWAYS && secureMode != IDLINK_SECURE_ALWAYS)
        return IDLINK_OK;
    ReleaseSession(ctx, session);
    return secureMode == IDLINK_SECURE_ALWAYS ? IDLINK_ERR_CLIENT_IS_PLAIN : IDLINK_ERR_CLIENT_WANTS_KEY;
}

} // namespace

int Listen(Context& ctx, unsigned timeoutMs)
{
    DeviceState& device = ctx.device;
    if (device.listens)
        return IDLINK_ERR_LISTENING;
    if (IsExceedSession(ctx))
        return IDLINK_ERR_TABLE_FULL;

    const CBusy busy(ctx, device.listens);
    device.listenMustEnd = false;
    ctx.Wait(DeadlineOrNever(timeoutMs),
             [&] { return device.isBanned || device.listenMustEnd || FindSession(ctx, AwaitsListener); });
    if (device.isBanned)
        return IDLINK_ERR_BANNED;
    const SessionPtr session = FindSession(ctx, AwaitsListener);
    if (!session || ctx.IsStopping())
        return device.listenMustEnd ? IDLINK_ERR_LISTEN_ENDED : IDLINK_ERR_TIMED_OUT;
    session->handedToListener = true;
    return session->id;
}

int ListenSecurely(Context& ctx, unsigned timeoutMs, const char* key, unsigned secureMode)
{
    if (secureMode > IDLINK_SECURE_EITHER)
        return IDLINK_ERR_BAD_SECURE_MODE;
    if (ctx.device.listens)
        return IDLINK_ERR_LISTENING;
    ctx.device.secureMode = static_cast<uint16_t>(secureMode);
    const int sid = Listen(ctx, timeoutMs);
    const SessionPtr session = SessionAt(ctx, sid);
    const int error = session ? Secure(ctx, *session, key, secureMode) : IDLINK_OK;
    if (!ctx.device.listens)
        ctx.device.secureMode = IDLINK_SECURE_NEVER;
    return error != 0 ? error : sid;
}

int ExitListen(Context& ctx)
{
    ctx.device.listenMustEnd = true;
    ctx.changed.NotifyAll();
    return IDLINK_OK;
}

bool HasRoomFor(const Context& ctx, const RandomId& client)
{
    return !IsExceedSession(ctx) || FindByRandomId(ctx, client, Role::Device);
}

SessionPtr AdmitClient(Context& ctx, const RandomId& client, Address address)
{
    const auto isAtAddress = [&](const Session& s) { return s.role == Role::Device && s.LeadsTo(address); };
    SessionPtr session = client.first == 0 && address.ip != 0 ? FindSession(ctx, isAtAddress)
                                                              : FindByRandomId(ctx, client, Role::Device);
    if (session)
        return session->IsOpen() ? session : nullptr;
    if (std::ranges::count(ctx.device.closedClients, client) != 0 || !(session = ReserveSession(ctx)))
        return nullptr;
    session->role = Role::Device;
    session->uid = ctx.device.uid;
    session->randomId = client;
    session->deviceSecureMode = ctx.device.secureMode;
    return session;
}

void NoteSecureRequest(Context& ctx, const RandomId& client, uint16_t secureMode)
{
    std::erase_if(ctx.device.secureRequests, [&](const auto& request) { return request.first == client; });
    if (secureMode != IDLINK_SECURE_NEVER)
        Remember(ctx.device.secureRequests, {client, secureMode});
}

void RememberClosed(Context& ctx, const RandomId& client)
{
    if (!client.isShort)
        Remember(ctx.device.closedClients, client);
}

} // namespace Qiv::IdLink
