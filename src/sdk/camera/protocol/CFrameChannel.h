#pragma once

#include "base/CByteWriter.h"
#include "sdk/camera/protocol/CFrameAssembler.h"
#include "sdk/crypto/CEncrypt.h"
#include "sdk/net/I_Sock.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace QivSdk::Protocol {

// One of a session's two connections: whole frames in and out, encrypted once it has a key.
// One thread owns it: it connects, receives and closes. Any thread may call Socket, Send and Abort.
class CFrameChannel {
public:
    using Pieces = std::initializer_list<Qiv::ByteView>;

    explicit CFrameChannel(std::shared_ptr<I_Sock> socket) : m_socket(std::move(socket)) {}

    std::shared_ptr<I_Sock> Socket() const;
    // Only while closed.
    void ReplaceSocket(std::shared_ptr<I_Sock> socket);

    // A socket result. The connection lasts until Close, but `stop` aborts it.
    int Connect(std::string_view host, uint16_t port, const std::stop_token& stop);
    void Close();

    // Makes the connection's receives and sends fail, now and until the next Connect.
    void Abort();
    bool IsAborted() const { return m_life.stop_requested(); }

    // A new connection refuses Send until one of these has settled its encryption, so that no password can slip out
    // in the clear during the handshake.
    void StayClear();
    bool ExchangeKey(Qiv::Deadline deadline);
    void UseKeyOf(const CFrameChannel& other);

    // Sends one frame whose payload is `pieces` joined. A frame that does not go out whole aborts the connection.
    bool Send(uint32_t command, Pieces pieces) { return Transmit(command, pieces, false); }
    // The same before the encryption is settled.
    bool SendHandshake(uint32_t command, Pieces pieces) { return Transmit(command, pieces, true); }

    // The next frame, decrypted, and valid until the next call. Nothing at the deadline, or once IsAborted.
    std::optional<Frame> Receive(Qiv::Deadline deadline);

private:
    enum class State { Closed, Handshake, Clear, Keyed };

    void SetKey(const char* key);
    bool Transmit(uint32_t command, Pieces pieces, bool isHandshake);
    void FillStruct(uint32_t command, Pieces pieces);
    void Decrypt(const Frame& frame) const;

    // The owner changes the members below with both locks held, so either one, or being the owner, allows reading.
    std::mutex m_sendMutex;     // held for a whole frame
    mutable std::mutex m_mutex; // never held while waiting
    std::shared_ptr<I_Sock> m_socket;
    std::stop_source m_life;
    State m_state = State::Closed;
    CEncrypt m_key;

    Qiv::CByteWriter m_outgoing; // under m_sendMutex
    CFrameAssembler m_incoming;
    std::optional<std::stop_callback<std::function<void()>>> m_abortOnStop;
};

} // namespace QivSdk::Protocol
