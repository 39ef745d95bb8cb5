#include "p2p/tunnel/TunnelMessage.h"

#include "base/CByteReader.h"
#include "p2p/io/Log.h"

namespace Qiv::P2p {

void WriteTunnelMessage(CByteWriter& out, const TunnelMessage& message)
{
    out.U16Be(message.key.proxy)
        .U16Be(message.key.socket)
        .U16Be(static_cast<uint16_t>(message.command))
        .U32Be(static_cast<uint32_t>(message.payload.size()))
        .Append(message.payload);
}

bool CTunnelParser::Feed(ByteView piece)
{
    CByteReader reader(piece);
    while (reader.Remaining() > 0 && !m_bBroken) {
        if (m_missing == 0) {
            m_held.Append(reader.Take(std::min(kTunnelHeaderSize - m_held.Size(), reader.Remaining())));
            if (m_held.Size() == kTunnelHeaderSize)
                TakeHeader();
            continue;
        }

        const ByteView part = reader.Take(std::min(m_missing, reader.Remaining()));
        m_missing -= part.size();
        if (m_message.command == TunnelCommand::UserData) {
            m_handler({m_message.key, m_message.command, part});
            continue;
        }
        m_held.Append(part);
        if (m_missing == 0) {
            m_handler({m_message.key, m_message.command, m_held.View()});
            m_held.Clear();
        }
    }
    if (m_bBroken && reader.Remaining() > 0)
        P2P_LOG("p2p_conn", "##### invalid data_length 2 %zu", m_missing);
    return !m_bBroken;
}

void CTunnelParser::TakeHeader()
{
    CByteReader reader(m_held.View());
    m_message.key = {reader.U16Be(), reader.U16Be()};
    m_message.command = static_cast<TunnelCommand>(reader.U16Be());
    m_missing = reader.U32Be();
    m_held.Clear();

    if (m_missing > kMaxTunnelPayload) {
        P2P_LOG("p2p_conn", "##### invalid data_length %zu", m_missing);
        m_bBroken = true;
    } else if (m_missing == 0 && m_message.command != TunnelCommand::UserData) {
        m_handler(m_message);
    }
}

} // namespace Qiv::P2p
