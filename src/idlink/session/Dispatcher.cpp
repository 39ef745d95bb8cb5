#include "idlink/session/Dispatcher.h"

#include "idlink/session/Capability.h"
#include "idlink/session/Knock.h"
#include "idlink/session/LanMessages.h"
#include "idlink/session/Punch.h"
#include "idlink/session/Relay.h"
#include "idlink/session/ServerAnswers.h"
#include "idlink/session/Traffic.h"

namespace Qiv::IdLink {
namespace {

// During a stream without pauses, the idle callbacks still run this often.
constexpr unsigned kPacketsPerIdle = 100;

enum Sender { kAnyone, kServer };

struct Message {
    Msg type;
    size_t leastLength; // Of the payload in its shortest form.
    Sender sender;
    void (*handle)(Context&, const Incoming&);
};

// clang-format off
constexpr Message kMessages[] = {
    {Msg::DataToClient,          0,                   kAnyone, OnData},
    {Msg::DataToDevice,          0,                   kAnyone, OnData},
    {Msg::RelayedDeviceData,     0,                   kAnyone, OnData},
    {Msg::RelayedClientData,     0,                   kAnyone, OnData},
    {Msg::AliveToClient,         0,                   kAnyone, OnAlive},
    {Msg::AliveToDevice,         0,                   kAnyone, OnAlive},
    {Msg::RelayedDeviceAlive,    0,                   kAnyone, OnAlive},
    {Msg::RelayedClientAlive,    0,                   kAnyone, OnAlive},
    {Msg::CloseToClient,         0,                   kAnyone, OnClose},
    {Msg::CloseToDevice,         0,                   kAnyone, OnClose},
    {Msg::RelayedDeviceClose,    0,                   kAnyone, OnClose},
    {Msg::RelayedClientClose,    0,                   kAnyone, OnClose},

    {Msg::DeviceRecord,          92,                  kServer, OnDeviceRecord},
    {Msg::CapableDeviceRecord,   52,                  kServer, OnCapableDeviceRecord},
    {Msg::UidRefused,            20,                  kServer, OnUidRefused},
    {Msg::TcpRelayRefused,       20,                  kServer, OnTcpRelayRefused},
    {Msg::HelloAnswer,           16,                  kServer, OnHelloAnswer},
    {Msg::DiagnosticHelloAnswer, 16,                  kServer, OnHelloAnswer},
    {Msg::HelloAck,              0,                   kServer, OnHelloAck},
    {Msg::DiagnosticHelloAck,    0,                   kServer, OnHelloAck},
    {Msg::QueryReachable,        0,                   kServer, OnReachable},
    {Msg::LoginReachable,        0,                   kServer, OnReachable},
    {Msg::DiagnosticReachable,   0,                   kServer, OnReachable},
    {Msg::PreCheckAnswer,        44,                  kServer, OnPreCheckAnswer},
    {Msg::PreCheckRefused,       24,                  kServer, OnPreCheckRefused},
    {Msg::DeviceUnknown,         20,                  kServer, OnDeviceUnknown},

    {Msg::PunchTo,               36,                  kAnyone, OnPunchTo}, // A client takes it from servers only.
    {Msg::Knock,                 20,                  kAnyone, OnKnock},
    {Msg::KnockReply,            20,                  kAnyone, OnKnockAnswer},
    {Msg::KnockConfirm,          20,                  kAnyone, OnKnockAnswer},

    {Msg::RelayAnswer,           24,                  kServer, OnRelayAnswer},
    {Msg::SessionInfo,           56,                  kServer, OnSessionInfo},
    {Msg::RelayKnock,            20,                  kServer, OnRelayKnock},

    {Msg::LanSearch,             0,                   kAnyone, OnLanSearch},
    {Msg::LanSearchWithPass,     kSearchWithPassSize, kAnyone, OnLanSearch},
    {Msg::LanSearchAnswer,       kBareAnswerSize,     kAnyone, OnLanSearchAnswer},
    {Msg::CapabilityQuery,       20,                  kAnyone, OnCapabilityQuery},
    {Msg::CapabilityAnswer,      0,                   kAnyone, OnCapabilityAnswer},

    {Msg::LoginAnswer,           36,                  kServer, OnLoginAnswer},
    {Msg::LoginFlagOn,           20,                  kServer, OnLoginFlag},
    {Msg::LoginFlagOff,          20,                  kServer, OnLoginFlag},
    {Msg::Ping,                  28,                  kServer, OnPing},
};
// clang-format on

} // namespace

void Dispatch(Context& ctx, const Incoming& in)
{
    if (ctx.device.isBanned || ctx.IsStopping() || in.header.channel >= IDLINK_CHANNELS)
        return;
    const auto* message = std::ranges::find(kMessages, in.header.type, &Message::type);
    if (message != std::end(kMessages) && in.payload.size() >= message->leastLength &&
        (message->sender == kAnyone || ctx.directory.IsServer(in.from.peer.ip)))
        message->handle(ctx, in);
    if (++ctx.packetsSinceIdle > kPacketsPerIdle)
        DoRecvIdle(ctx);
}

} // namespace Qiv::IdLink
