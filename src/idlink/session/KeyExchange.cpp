#include "idlink/session/KeyExchange.h"

#include "idlink/session/Sessions.h"
#include "idlink/session/Traffic.h"

namespace Qiv::IdLink {
namespace {

using Status = KeyExchange::Status;

enum class Step : uint16_t { Challenge = 0x0701, Proof, SessionKey, Refusal, End };

constexpr Millis kTimeLimit = 15s;
constexpr Millis kUnmeasuredPace = 100ms;
constexpr Millis kSecondEndDelay = 50ms;

void Send(Context& ctx, Session& session, Step step, const Secret& data = {})
{
    SendData(ctx, session, {.kind = kKeyExchangeKind},
             CBody().Append(data).Zeros(2).U16(static_cast<uint16_t>(step)).Zeros(2));
}

void SendEndTwice(Context& ctx, Session& session)
{
    Send(ctx, session, Step::End);
    DeleteTasks(session, TaskKind::KeyExchange);
    AddTask(ctx, session, TaskKind::KeyExchange, {.delay = kSecondEndDelay}, [&ctx](Session& s, bool) {
        Send(ctx, s, Step::End);
        return false;
    });
}

Secret Encrypted(Secret data, const Secret& key)
{
    CAesKey(key).Encrypt(data);
    return data;
}

// Runs `send` at the session's pace for as long as the status stays as it is, and time and the session last.
void Insist(Context& ctx, Session& session, Time deadline, const std::function<void()>& send)
{
    const Status status = session.exchange.status;
    const auto isOver = [&] {
        return session.exchange.status != status || StatusOf(&session) != IDLINK_OK ||
               (session.role == Role::Client && ctx.options.stopConnect);
    };
    while (!isOver() && !ctx.IsStopping() && Clock::now() < deadline) {
        send();
        ctx.Wait(After(session.roundTrip ? PacingInterval(session) : kUnmeasuredPace), isOver);
    }
}

void OnClientMessage(Context& ctx, Session& session, Step step, const Secret& data)
{
    KeyExchange& exchange = session.exchange;
    if (step == Step::Proof && exchange.status == Status::AwaitingProof) {
        exchange.status = SecretsEqual(data, exchange.expectedProof) ? Status::Verified : Status::ProofWrong;
    } else if (step == Step::End && exchange.status == Status::KeySent) {
        exchange.status = Status::Done;
    } else if (step == Step::End && exchange.status == Status::ProofWrong) {
        exchange.status = Status::Refused;
    } else if (step == Step::Refusal) {
        exchange.status = Status::Refused;
        SendEndTwice(ctx, session);
    }
}

void OnDeviceMessage(Context& ctx, Session& session, Step step, const Secret& data)
{
    KeyExchange& exchange = session.exchange;
    if (step == Step::Challenge && exchange.status == Status::AwaitingChallenge) {
        exchange.challenge = data;
        exchange.status = Status::AwaitingKey;
    } else if (step == Step::SessionKey) {
        if (exchange.status == Status::AwaitingKey) {
            session.key.emplace(data);
            exchange.status = Status::Done;
        }
        SendEndTwice(ctx, session);
    } else if (step == Step::Refusal) {
        exchange.status = Status::Refused;
        SendEndTwice(ctx, session);
    }
}

} // namespace

int CertifyAsClient(Context& ctx, Session& session, const Secret& userKey)
{
    KeyExchange& exchange = session.exchange;
    const Time deadline = After(kTimeLimit);
    exchange.status = Status::AwaitingChallenge;
    Insist(ctx, session, deadline, [] {});
    if (exchange.status == Status::AwaitingKey) {
        const Secret proof = Encrypted(exchange.challenge, userKey);
        Insist(ctx, session, deadline, [&] { Send(ctx, session, Step::Proof, proof); });
    }

    session.isCertified = exchange.status == Status::Done;
    if (session.isCertified)
        return IDLINK_OK;
    if (ctx.options.stopConnect)
        return IDLINK_ERR_STOPPED;
    if (ctx.IsStopping())
        return IDLINK_ERR_NOT_RUNNING;
    return exchange.status == Status::Refused ? IDLINK_ERR_WRONG_KEY : IDLINK_ERR_DEVICE_IS_PLAIN;
}

int CertifyAsDevice(Context& ctx, Session& session, const Secret& userKey)
{
    KeyExchange& exchange = session.exchange;
    const Time deadline = After(kTimeLimit);
    const Secret challenge = randString(ctx.config.alphabet);
    exchange.expectedProof = Encrypted(challenge, userKey);
    exchange.status = Status::AwaitingProof;
    Insist(ctx, session, deadline, [&] { Send(ctx, session, Step::Challenge, challenge); });

    if (exchange.status == Status::Verified) {
        const Secret sessionKey = Encrypted(randString(ctx.config.alphabet), userKey);
        session.key.emplace(sessionKey);
        exchange.status = Status::KeySent;
        Insist(ctx, session, deadline, [&] { Send(ctx, session, Step::SessionKey, sessionKey); });
    } else if (exchange.status == Status::ProofWrong) {
        Insist(ctx, session, deadline, [&] { Send(ctx, session, Step::Refusal); });
    } else if (exchange.status == Status::Refused) {
        Send(ctx, session, Step::Refusal);
    }
    session.isCertified = exchange.status == Status::Done;
    return session.isCertified ? IDLINK_OK : IDLINK_ERR_WRONG_KEY;
}

void HandleAesProtocol(Context& ctx, Session& session, ByteView payload)
{
    CByteReader reader(payload);
    const auto data = reader.Record<Secret>();
    reader.Skip(2);
    const auto step = static_cast<Step>(reader.U16Le());
    if (reader.Ok())
        (session.role == Role::Device ? OnClientMessage : OnDeviceMessage)(ctx, session, step, data);
}

} // namespace Qiv::IdLink
