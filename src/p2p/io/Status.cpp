#include "p2p/io/Status.h"

#include "base/Text.h"

#include <system_error>

namespace Qiv::P2p {
namespace {

constexpr int kSystemErrorCount = 1000;

constexpr std::pair<int, const char*> kTexts[] = {
    {P2P_SUCCESS, "success"},
    {P2P_EUNKNOWN, "unexpected failure"},
    {P2P_EINVAL, "invalid argument"},
    {P2P_ENOTFOUND, "not found"},
    {P2P_ETIMEDOUT, "no answer in time"},
    {P2P_ENOTSUP, "not supported"},
    {P2P_EINVALIDOP, "not possible in this state"},
    {P2P_ECANCELLED, "cancelled"},
    {P2P_EEOF, "closed by the other side"},
    {P2P_ERESOLVE, "the server cannot be found or reached"},
    {P2P_ETOOSMALL, "does not fit"},
    {P2P_EGONE, "no such transport or connection"},
    {P2P_SOCK_PAIR_ERROR, "failed to create socket pair (PJ_SOCK_PAIR_ERROR)"},
    {P2P_UDT_CONNECT_FAILED, "failed to udt connect to remote user (PJ_UDT_CONNECT_FAILED)"},
    {P2P_ESTUNMESSAGE, "malformed STUN message"},
    {P2P_ESTUNLENGTH, "wrong STUN message length"},
    {P2P_ESTUNTYPE, "not a STUN message type"},
    {P2P_ESTUNTIMEDOUT, "STUN request timed out"},
    {P2P_ESTUNTOOMANYATTR, "too many STUN attributes"},
    {P2P_ESTUNATTRLENGTH, "wrong STUN attribute length"},
    {P2P_ESTUNFINGERPRINT, "wrong STUN fingerprint"},
    {P2P_EICEDESCRIPTION, "invalid ICE description"},
    {P2P_EICEFAILED, "ICE found no path to the peer"},
    {P2P_ESERVERCLOSED, "the server ended the registration"},
    {StunStatus(400), "Bad Request"},
    {StunStatus(401), "Unauthorized"},
    {StunStatus(403), "Forbidden"},
    {StunStatus(420), "Unknown Attribute"},
    {StunStatus(437), "Allocation Mismatch"},
    {StunStatus(438), "Stale Nonce"},
    {StunStatus(486), "Allocation Quota Reached"},
    {StunStatus(487), "Role Conflict"},
    {StunStatus(500), "Server Error"},
    {StunStatus(508), "Insufficient Capacity"},
};

} // namespace

std::string StatusText(int status)
{
    for (const auto& [known, text] : kTexts) {
        if (known == status)
            return text;
    }
    if (status > SystemStatus(0) && status < SystemStatus(kSystemErrorCount))
        return std::generic_category().message(status - SystemStatus(0));
    if (status >= StunStatus(300) && status < StunStatus(700))
        return Format("STUN error %d", status - StunStatus(0));
    return Format("unknown status %d", status);
}

} // namespace Qiv::P2p
