#pragma once

#include "p2p/io/CAddress.h"
#include "p2p/io/CEventLoop.h"

namespace Qiv::P2p {

// Finds the addresses of a host name or a literal. The handler runs once, on a later turn of the loop, with nothing
// when the host is unknown. Destruction cancels it without waiting.
class CResolver {
public:
    using Handler = std::function<void(const std::vector<CAddress>&)>;

    // `family` may be AF_UNSPEC.
    CResolver(CEventLoop& loop, const std::string& host, uint16_t port, int family, Handler handler);

private:
    struct Query;

    std::shared_ptr<Query> m_query;
};

} // namespace Qiv::P2p
