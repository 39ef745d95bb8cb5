// The messages inside the reliable stream. docs/p2p.md draws them.
#pragma once

#include "base/CByteWriter.h"

#include <compare>
#include <functional>

namespace Qiv::P2p {

inline constexpr size_t kTunnelHeaderSize = 10;
inline constexpr size_t kMaxTunnelPayload = 8192;

// Pause and Resume pace one tunnelled connection. A peer that does not know them ignores them, as it does any command
// it does not know, and is then paced by the whole stream alone.
enum class TunnelCommand : uint16_t {
    Connect = 1,
    Close = 2,
    Data = 3,
    Connected = 4,
    UserData = 5,
    Pause = 6,
    Resume = 7
};

// A Close whose payload is this one byte says that the connection was aborted: what is queued for it is dropped. To a
// peer that looks at no payload of a Close, it is a plain Close.
inline constexpr uint8_t kCloseAborted = 1;

// Names one tunnelled TCP connection.
struct TunnelKey {
    uint16_t proxy = 0; // the port of the caller's listener
    uint16_t socket = 0;

    auto operator<=>(const TunnelKey&) const = default;
};

struct TunnelMessage {
    TunnelKey key;
    TunnelCommand command{};
    ByteView payload;
};

void WriteTunnelMessage(CByteWriter& out, const TunnelMessage& message);

// Cuts the stream into messages. User data is not collected: each piece of it comes as a message of its own.
class CTunnelParser {
public:
    using Handler = std::function<void(const TunnelMessage&)>;

    explicit CTunnelParser(Handler handler) : m_handler(std::move(handler)) {}

    // False from the first header with an impossible length on, as nothing after it can be found.
    bool Feed(ByteView piece);

private:
    void TakeHeader();

    Handler m_handler;
    CByteWriter m_held; // the part of a header or payload that has come
    TunnelMessage m_message;
    size_t m_missing = 0; // of the payload; 0 between messages
    bool m_bBroken = false;
};

} // namespace Qiv::P2p
