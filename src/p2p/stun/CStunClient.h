#pragma once

#include "p2p/io/CTimer.h"
#include "p2p/stun/CStunMessage.h"

namespace Qiv::P2p {

using SendToFunction = std::function<void(const CAddress& to, ByteView packet)>;

struct StunRequestOptions {
    StunSeal seal;
    bool retransmit = true;
    bool needsSignedSuccess = false; // with the key of the seal
    CAddress otherSource;            // a second address that may answer
};

// Client transactions: each request goes out at 0, 0.1, 0.3 ... 6.3 s, and times out at 12.7 s.
class CStunClient {
public:
    // `response` is null on a time-out or an abort.
    using Completion = std::function<void(int status, const CStunMessage* response)>;

    CStunClient(CTimerQueue& timers, SendToFunction send) : m_timers(timers), m_send(std::move(send)) {}

    // P2P_ETOOSMALL for a request above kMaxStunMessage. Otherwise the completion comes later, and once.
    int Request(const CStunMessage& request, const CAddress& to, const StunRequestOptions& options, Completion done);

    // False for a message that answers none of the requests, or comes from someone who was not asked.
    bool OnResponse(const CAddress& from, const CStunMessage& response);

    // Sends a pending request once more, outside its schedule.
    void SendAgain(const CStunMessage::Id& id);

    // The first completes all pending requests with a status; the second drops them in silence.
    void Abort(int status);
    void Clear() { m_pending.clear(); }

private:
    struct Transaction {
        StunMethod method;
        Bytes packet;
        CAddress to;
        StunRequestOptions options;
        Completion done;
        int transmissions = 0;
        std::optional<CTimer> timer;
    };

    void OnTimer(CStunMessage::Id id);
    void Complete(CStunMessage::Id id, int status, const CStunMessage* response);

    CTimerQueue& m_timers;
    SendToFunction m_send;
    std::map<CStunMessage::Id, Transaction> m_pending;
};

} // namespace Qiv::P2p
