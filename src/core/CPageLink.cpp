#include "core/CPageLink.h"

#include "websocket/PageJson.h"

namespace Qiv {

void CPageLink::Adopt(std::unique_ptr<I_Sock> closed)
{
    std::lock_guard lock(m_mutex);
    m_closed.push_back(std::move(closed));
}

int CPageLink::Send(Json::Value message) const
{
    I_Sock* connection = Connection();
    return connection ? SendJson(*connection, std::move(message)) : 0;
}

int CPageLink::ReplyTo(I_Sock* connection, Response id, Members members)
{
    Json::Value message;
    message["ver"] = "1";
    message["msgid"] = static_cast<int>(id);
    for (const Member& member : members)
        message[member.key] = member.value;
    return connection ? SendJson(*connection, std::move(message)) : 0;
}

} // namespace Qiv
