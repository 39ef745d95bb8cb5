#include "sdk/camera/protocol/CFrameChannel.h"

#include "base/CQivLog.h"
#include "sdk/camera/protocol/Wire.h"
#include "sdk/registry/CHandleManager.h"

#include <algorithm>
#include <array>

namespace QivSdk::Protocol {

using namespace H264;

namespace {

constexpr uint64_t kConnectTicks = 3000;
constexpr std::chrono::seconds kSendLimit{3};
constexpr size_t kLengthAt = 8;

char* Chars(std::span<uint8_t> bytes)
{
    return reinterpret_cast<char*>(bytes.data());
}

} // namespace

std::shared_ptr<I_Sock> CFrameChannel::Socket() const
{
    std::lock_guard lock(m_mutex);
    return m_socket;
}

void CFrameChannel::ReplaceSocket(std::shared_ptr<I_Sock> socket)
{
    std::scoped_lock lock(m_sendMutex, m_mutex);
    m_socket.swap(socket);
}

int CFrameChannel::Connect(std::string_view host, uint16_t port, const std::stop_token& stop)
{
    m_socket->CreateSocket();
    m_socket->SetOption(QIV_TRUE);
    const int result = m_socket->ConnectTo(host, port, kConnectTicks, stop);
    if (result != _SOCKET_OK) {
        m_socket->CloseSocket();
        return result;
    }

    m_incoming.Clear();
    {
        std::scoped_lock lock(m_sendMutex, m_mutex);
        m_life = {};
        m_state = State::Handshake;
    }
    m_abortOnStop.emplace(stop, [this] { Abort(); });
    return _SOCKET_OK;
}

void CFrameChannel::Close()
{
    m_abortOnStop.reset();
    Abort();
    {
        std::scoped_lock lock(m_sendMutex, m_mutex);
        m_state = State::Closed;
        m_key.SetAESKey("", 0);
    }
    m_socket->CloseSocket();
}

void CFrameChannel::Abort()
{
    std::unique_lock lock(m_mutex);
    std::stop_source life = m_life;
    lock.unlock();
    life.request_stop();
}

void CFrameChannel::StayClear()
{
    std::scoped_lock lock(m_sendMutex, m_mutex);
    m_state = State::Clear;
}

bool CFrameChannel::ExchangeKey(Qiv::Deadline deadline)
{
    std::array<char, CEncrypt::kPublicKeySize> publicKey;
    int size = 0;
    if (CHandleManager::GetPubKeyFromRsa(publicKey.data(), &size) != 0 ||
        !SendHandshake(KEY_MSG_PUBLIC_KEY, {Qiv::BytesOf(publicKey)}))
        return false;

    while (const auto frame = Receive(deadline)) {
        if (frame->command != KEY_MSG_SESSION_KEY || frame->payload.size() < CEncrypt::kRsaSize)
            continue;
        std::array<char, CEncrypt::kRsaSize> key;
        if (CHandleManager::RsaDecode(Chars(frame->payload), CEncrypt::kRsaSize, key.data(), QIV_TRUE) != 0 || !key[0])
            break;
        SetKey(key.data());
        return true;
    }
    QIV_LOG_ERROR("The key exchange failed");
    return false;
}

void CFrameChannel::UseKeyOf(const CFrameChannel& other)
{
    std::array<char, CEncrypt::kAesSize> key;
    {
        std::lock_guard lock(other.m_mutex);
        std::copy_n(other.m_key.GetAESKey(), key.size(), key.begin());
    }
    SetKey(key.data());
}

void CFrameChannel::SetKey(const char* key)
{
    std::scoped_lock lock(m_sendMutex, m_mutex);
    m_key.SetAESKey(key, CEncrypt::kAesSize);
    m_state = State::Keyed;
}

bool CFrameChannel::Transmit(uint32_t command, Pieces pieces, bool isHandshake)
{
    std::lock_guard lock(m_sendMutex);
    if (m_state == State::Closed || (m_state == State::Handshake) != isHandshake || IsAborted())
        return false;

    FillStruct(command, pieces);
    const auto payload = m_outgoing.MutableView().subspan(kFrameHeaderSize);
    if (m_state == State::Keyed && !payload.empty() &&
        m_key.AESEncode(Chars(payload), static_cast<int>(payload.size()), Chars(payload), QIV_TRUE) != CEncrypt::kOk)
        return false;

    const int result = m_socket->SendAll(m_outgoing.View(), Qiv::After(kSendLimit), m_life.get_token());
    if (result != _SOCKET_OK) {
        QIV_LOG_ERROR("Sending frame %u failed! ret=%d", command, result);
        m_life.request_stop();
    }
    return result == _SOCKET_OK;
}

void CFrameChannel::FillStruct(uint32_t command, Pieces pieces)
{
    m_outgoing.Clear();
    m_outgoing.U32Le(command).Append(kMagic).U32Le(0);
    for (const Qiv::ByteView piece : pieces)
        m_outgoing.Append(piece);

    size_t length = m_outgoing.Size() - kFrameHeaderSize;
    if (m_state == State::Keyed)
        length = (length + CEncrypt::kAesSize - 1) / CEncrypt::kAesSize * CEncrypt::kAesSize;
    m_outgoing.PadTo(kFrameHeaderSize + length).PatchU32Le(kLengthAt, static_cast<uint32_t>(length));
}

std::optional<Frame> CFrameChannel::Receive(Qiv::Deadline deadline)
{
    for (bool isLate = false; !IsAborted(); isLate = Qiv::Clock::now() >= deadline) {
        if (const auto frame = m_incoming.Next()) {
            if (m_state == State::Keyed)
                Decrypt(*frame);
            return frame;
        }
        if (isLate) // bytes keep coming, but make no frame
            break;
        const int received = m_incoming.IsBroken()
                                 ? _SOCKET_ERROR
                                 : m_socket->RecvSome(m_incoming.Space(), deadline, m_life.get_token());
        if (received < 0)
            m_life.request_stop();
        if (received <= 0)
            break;
        m_incoming.Commit(static_cast<size_t>(received));
    }
    return std::nullopt;
}

void CFrameChannel::Decrypt(const Frame& frame) const
{
    const size_t size = frame.payload.size();
    const size_t block = IsBulk(frame.command) ? kBulkBlock : size;
    const size_t run = IsBulk(frame.command) ? kBulkRun : size;
    for (size_t at = 0; at + CEncrypt::kAesSize <= size; at += block) {
        char* start = Chars(frame.payload) + at;
        m_key.AESDecode(start, static_cast<int>(std::min(run, size - at)), start, QIV_TRUE);
    }
}

} // namespace QivSdk::Protocol
