// The "QP2P" frames in which many connections share an RDT channel, as docs/nvr-protocol.md draws them.
#pragma once

#include "base/Bytes.h"

#include <optional>

namespace QivSdk {

// Frame types beside the connections' roles.
inline constexpr int PROXY_HEART_TYPE = 6;
inline constexpr int MEDIA_RESOCK_TYPE = 7;

// The event with which the recorder closes a connection.
inline constexpr int P2P_SOCKCLOSE = -2;

struct RelayFrame {
    static constexpr size_t kHeaderSize = 20;
    static constexpr size_t kMaxSize = 262144;

    int event = 0;
    int type = 0;
    int channel = 0;
    Qiv::ByteView payload;
};

Qiv::Bytes packBuffer(size_t length, int event, int type, int channel);
Qiv::Bytes packHeart(int event);

// The length field of a heartbeat's header; -1 for another frame's, 0 for what is no header.
int UnpackHeart(Qiv::ByteView header);

// Finds the frames in a channel's bytes, and passes over whatever lies between them.
class CRelayAssembler {
public:
    // Where the next bytes go. There is always room once Next has given nothing.
    std::span<uint8_t> Room();
    void Commit(size_t count) { m_end += count; }

    // The payload lasts until the next Room.
    std::optional<RelayFrame> Next();

    // Forgets what it holds, as for a new connection.
    void Clear() { m_begin = m_end = 0; }

private:
    Qiv::Bytes m_buffer = Qiv::Bytes(RelayFrame::kMaxSize);
    size_t m_begin = 0;
    size_t m_end = 0;
};

} // namespace QivSdk
