#include "idlink/session/Capability.h"

#include "base/Text.h"

namespace Qiv::IdLink {
namespace {

constexpr size_t kUidFieldSize = sizeof(IDLINK_CAPABILITY::uid);
constexpr uint8_t kFirstVersionWithCapabilities = 6;
constexpr Millis kAnswerLimit = 1s;

enum Status : int32_t { kTooOld = -2, kOtherDevice = -1, kUnanswered = 0, kOffline = 1, kOnline = 2 };

} // namespace

int GetCapability(Context& ctx, const char* uid, IDLINK_CAPABILITY* out)
{
    if (const int error = ctx.OpenP2pSocket())
        return error;
    const std::string_view asked = TextOf(uid, kUidFieldSize);
    const auto query = ctx.capabilityQueries.emplace(ctx.capabilityQueries.end());
    std::ranges::copy(asked, query->uid);
    ctx.Udp({INADDR_LOOPBACK, kLanSearchPort})
        .Send({Msg::CapabilityQuery, Route::kClientToDevice}, CBody().Text(asked, kUidFieldSize));
    ctx.Wait(After(kAnswerLimit), [&] { return query->status != kUnanswered; });

    if (query->status > 0)
        *out = *query;
    else if (query->status < 0)
        out->status = query->status;
    ctx.capabilityQueries.erase(query);
    return IDLINK_OK;
}

void OnCapabilityQuery(Context& ctx, const Incoming& in)
{
    if (in.header.version < kFirstVersionWithCapabilities)
        return;
    const bool isAsked = ctx.device.Is(CBodyReader(in.payload).Uid());
    CBody body;
    body.Text(ctx.device.uid, kUidFieldSize).I32(!isAsked ? kOtherDevice : ctx.helloAnswered ? kOnline : kOffline);
    body.Append(ctx.device.capabilities).PadTo(sizeof(IDLINK_CAPABILITY));
    ctx.Udp(in.from.peer).Send({Msg::CapabilityAnswer, Route::kDeviceToClient}, body);
}

void OnCapabilityAnswer(Context& ctx, const Incoming& in)
{
    CBodyReader reader(in.payload);
    const std::string_view uid = reader.Text(kUidFieldSize);
    const int32_t status = reader.I32Le();
    const auto flags = reader.Record<Capabilities>();
    for (IDLINK_CAPABILITY& query : ctx.capabilityQueries) {
        if (in.header.version < kFirstVersionWithCapabilities) {
            query.status = kTooOld;
        } else if (reader.Ok() && status > 0 && uid == FieldText(query.uid)) {
            query.status = status;
            std::ranges::copy(flags, query.flags);
        }
    }
}

} // namespace Qiv::IdLink
