#include "p2p/stun/CStunClient.h"

#include "p2p/io/Log.h"

namespace Qiv::P2p {
namespace {

constexpr auto kFirstInterval = 100ms;
constexpr int kTransmissions = 7;

} // namespace

int CStunClient::Request(const CStunMessage& request, const CAddress& to, const StunRequestOptions& options,
                         Completion done)
{
    Bytes packet = request.Encode(options.seal);
    if (packet.size() > kMaxStunMessage)
        return P2P_ETOOSMALL;

    const CStunMessage::Id id = request.TransactionId();
    Transaction& transaction = m_pending[id];
    transaction.method = request.Method();
    transaction.packet = std::move(packet);
    transaction.to = to;
    transaction.options = options;
    transaction.done = std::move(done);
    transaction.timer.emplace(m_timers, [this, id] { OnTimer(id); });
    OnTimer(id);
    return P2P_SUCCESS;
}

void CStunClient::OnTimer(CStunMessage::Id id)
{
    Transaction& transaction = m_pending.at(id);
    if (transaction.transmissions == kTransmissions)
        return Complete(id, P2P_ESTUNTIMEDOUT, nullptr);

    transaction.timer->Arm(kFirstInterval * (1 << transaction.transmissions));
    if (transaction.transmissions++ == 0 || transaction.options.retransmit)
        m_send(transaction.to, transaction.packet);
}

void CStunClient::SendAgain(const CStunMessage::Id& id)
{
    if (const auto found = m_pending.find(id); found != m_pending.end())
        m_send(found->second.to, found->second.packet);
}

bool CStunClient::OnResponse(const CAddress& from, const CStunMessage& response)
{
    const auto found = m_pending.find(response.TransactionId());
    if (!response.IsResponse() || found == m_pending.end() || found->second.method != response.Method()) {
        P2P_TRACE("stun_session", "Transaction not found, response silently discarded");
        return false;
    }
    const StunRequestOptions& options = found->second.options;
    if (from != found->second.to && from != options.otherSource)
        return false;
    if (options.needsSignedSuccess && response.Status() == P2P_SUCCESS && !response.IsSignedWith(options.seal.key))
        return false;
    Complete(found->first, response.Status(), &response);
    return true;
}

void CStunClient::Abort(int status)
{
    while (!m_pending.empty())
        Complete(m_pending.begin()->first, status, nullptr);
}

void CStunClient::Complete(CStunMessage::Id id, int status, const CStunMessage* response)
{
    const Completion done = std::move(m_pending.at(id).done);
    m_pending.erase(id);
    if (done)
        done(status, response);
}

} // namespace Qiv::P2p
