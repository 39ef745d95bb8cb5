#include "base/CStreamBuff.h"

#include "base/CFrameRing.h"
#include "base/CSignal.h"
#include "base/Locks.h"

#include <algorithm>
#include <map>

using Qiv::ByteView;
using QivSdk::CAutoLock;

// What the attachments to one name share.
struct CStreamBuff::CBuffer {
    CBuffer(int size, int maxFrame) : ring(size, maxFrame) {}

    std::mutex putMutex; // held by each put from before its store until it has woken the readers
    std::mutex mutex;
    Qiv::CFrameRing ring;
    Qiv::CCondition written;
    Qiv::CCondition roomMade;
    std::vector<Qiv::CSignal*> signals;
};

std::shared_ptr<CStreamBuff::CBuffer> CStreamBuff::Attach(std::string name, int size, int maxFrame)
{
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<CBuffer>> rings;

    CAutoLock lock(mutex);
    std::erase_if(rings, [](const auto& named) { return named.second.expired(); });
    std::weak_ptr<CBuffer>& registered = rings[std::move(name)];
    std::shared_ptr<CBuffer> buffer = registered.lock();
    if (buffer || size <= 0 || maxFrame <= 0)
        return buffer;
    try {
        buffer = std::make_shared<CBuffer>(size, maxFrame);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    registered = buffer;
    return buffer;
}

CStreamBuff::CStreamBuff(std::string name, int mode, int size, int maxFrame)
    : m_pBuffer(Attach(std::move(name), size, maxFrame)), m_bReader(mode == kReader)
{
    if (!m_pBuffer)
        return;
    CAutoLock lock(m_pBuffer->mutex);
    if (m_bReader)
        m_iSlot = m_pBuffer->ring.AttachReader();
    else
        m_pBuffer->ring.Reset();
    m_pBuffer->roomMade.NotifyAll();
}

CStreamBuff::~CStreamBuff()
{
    SignalOnWrite(nullptr);
    if (!m_pBuffer || !m_bReader)
        return;
    CAutoLock lock(m_pBuffer->mutex);
    m_pBuffer->ring.DetachReader(m_iSlot);
    m_pBuffer->roomMade.NotifyAll();
}

int CStreamBuff::putFrame(const char* data, int len, int writeMode, int type, int user)
{
    return data && len > 0 ? PutFrame({}, Qiv::AsBytes(data, len), writeMode, type, user) : 0;
}

int CStreamBuff::PutFrame(ByteView head, ByteView body, int writeMode, int type, int user)
{
    if (!m_pBuffer)
        return -1;
    const std::scoped_lock put(m_pBuffer->putMutex);
    const int stored = Store(head, body, writeMode, type, user);
    if (stored > 0)
        m_pBuffer->written.NotifyAll();
    return stored;
}

int CStreamBuff::PutFrameAndHandOver(ByteView head, ByteView body, int writeMode, int type, int user,
                                     const HandOver& handOver)
{
    if (!m_pBuffer)
        return -1;
    const std::scoped_lock put(m_pBuffer->putMutex);
    const int stored = Store(head, body, writeMode, type, user);
    if (stored <= 0)
        return stored;
    bool wake = true;
    try {
        wake = handOver();
    } catch (...) {
        m_pBuffer->written.NotifyAll();
        throw;
    }
    if (wake)
        m_pBuffer->written.NotifyAll();
    return stored;
}

int CStreamBuff::WaitPutFrame(ByteView head, ByteView body, int type, int user, const std::stop_token& stop,
                              Qiv::Deadline deadline)
{
    if (!m_pBuffer)
        return -1;
    const size_t length = head.size() + body.size();
    const std::scoped_lock put(m_pBuffer->putMutex);
    std::unique_lock lock(m_pBuffer->mutex);
    const auto hasRoom = [&] { return m_pBuffer->ring.HasRoom(length); };
    if (!m_pBuffer->ring.Accepts(length) || !m_pBuffer->roomMade.Wait(lock, stop, deadline, hasRoom))
        return 0;
    const int stored = Store(lock, head, body, type, user);
    m_pBuffer->written.NotifyAll();
    return stored;
}

// Under the put lock. The readers are not woken yet.
int CStreamBuff::Store(ByteView head, ByteView body, int writeMode, int type, int user)
{
    const size_t length = head.size() + body.size();
    std::unique_lock lock(m_pBuffer->mutex);
    if (!m_pBuffer->ring.Accepts(length) || (writeMode == kBlocking && !m_pBuffer->ring.HasRoom(length)))
        return 0;
    return Store(lock, head, body, type, user);
}

// Readers woken under the ring's lock would only go back to sleep on it, so this leaves it unlocked for the waking.
int CStreamBuff::Store(std::unique_lock<std::mutex>& lock, ByteView head, ByteView body, int type, int user)
{
    m_pBuffer->ring.Write(head, body, type, user);
    for (Qiv::CSignal* signal : m_pBuffer->signals)
        signal->Set();
    lock.unlock();
    return static_cast<int>(head.size() + body.size());
}

int CStreamBuff::clearBuff()
{
    if (!m_pBuffer)
        return -1;
    CAutoLock lock(m_pBuffer->mutex);
    for (int slot = 0; !m_bReader && slot < Qiv::CFrameRing::kReaderSlots; ++slot)
        m_pBuffer->ring.SkipToEnd(slot);
    m_pBuffer->roomMade.NotifyAll();
    return 0;
}

int CStreamBuff::getFrame(char* dst, int dstLen, int* type)
{
    if (!m_pBuffer)
        return -1;
    CAutoLock lock(m_pBuffer->mutex);
    const auto* entry = m_pBuffer->ring.Next(m_iSlot);
    if (!entry)
        return 0;
    if (type)
        *type = entry->type;
    if (!dst || static_cast<int>(entry->length) > dstLen)
        return 0;

    const ByteView data = m_pBuffer->ring.CanUse(m_iSlot, *entry) ? m_pBuffer->ring.Data(*entry) : ByteView();
    std::copy(data.begin(), data.end(), reinterpret_cast<uint8_t*>(dst));
    Consume();
    return static_cast<int>(data.size());
}

std::optional<CStreamBuff::Frame> CStreamBuff::TakeFrame()
{
    if (!m_pBuffer)
        return std::nullopt;
    CAutoLock lock(m_pBuffer->mutex);
    if (!SkipToUsableFrame())
        return std::nullopt;
    return CopyNextFrame();
}

bool CStreamBuff::TakeNewest()
{
    if (!m_pBuffer)
        return false;
    CAutoLock lock(m_pBuffer->mutex);
    if (!SkipToUsableFrame() || m_pBuffer->ring.UnreadFrames(m_iSlot) != 1)
        return false;
    Consume();
    return true;
}

std::optional<CStreamBuff::Frame> CStreamBuff::WaitFrame(const std::stop_token& stop, Qiv::Deadline deadline)
{
    // Between the wait and the take, the frame can be dropped by a write or by another holder of the slot.
    while (WaitReadable(stop, deadline)) {
        if (auto frame = TakeFrame())
            return frame;
    }
    return std::nullopt;
}

bool CStreamBuff::WaitReadable(const std::stop_token& stop, Qiv::Deadline deadline)
{
    if (!m_pBuffer)
        return false;
    std::unique_lock lock(m_pBuffer->mutex);
    return m_pBuffer->written.Wait(lock, stop, deadline, [this] { return SkipToUsableFrame(); }) &&
           !stop.stop_requested();
}

void CStreamBuff::SignalOnWrite(Qiv::CSignal* signal)
{
    if (!m_pBuffer)
        return;
    CAutoLock lock(m_pBuffer->mutex);
    auto& signals = m_pBuffer->signals;
    if (m_pSignal)
        signals.erase(std::find(signals.begin(), signals.end(), m_pSignal));
    if (signal)
        signals.push_back(signal);
    m_pSignal = signal;
}

int CStreamBuff::getCurFrameInfo(StreamBufFrameInfo& info)
{
    if (!m_pBuffer)
        return -1;
    CAutoLock lock(m_pBuffer->mutex);
    const auto* entry = m_pBuffer->ring.Next(m_iSlot);
    if (!entry)
        return -1;
    info = {static_cast<int>(entry->length), entry->type, entry->user, static_cast<int>(entry->number + 1)};
    return 0;
}

int CStreamBuff::rPosUpdate()
{
    if (!m_pBuffer)
        return -1;
    CAutoLock lock(m_pBuffer->mutex);
    if (m_bReader)
        m_pBuffer->ring.SkipToEnd(m_iSlot);
    m_pBuffer->roomMade.NotifyAll();
    return 0;
}

int CStreamBuff::GetUnreadCount()
{
    if (!m_pBuffer)
        return -1;
    CAutoLock lock(m_pBuffer->mutex);
    return static_cast<int>(m_pBuffer->ring.UnreadFrames(m_iSlot));
}

int CStreamBuff::GetSavedMemSize()
{
    if (!m_pBuffer)
        return -1;
    CAutoLock lock(m_pBuffer->mutex);
    return static_cast<int>(m_pBuffer->ring.UnreadBytes(m_iSlot));
}

// This and the two below run under the ring's lock.
bool CStreamBuff::SkipToUsableFrame()
{
    while (const auto* entry = m_pBuffer->ring.Next(m_iSlot)) {
        if (m_pBuffer->ring.CanUse(m_iSlot, *entry))
            return true;
        Consume();
    }
    return false;
}

CStreamBuff::Frame CStreamBuff::CopyNextFrame()
{
    const auto& entry = *m_pBuffer->ring.Next(m_iSlot);
    const ByteView data = m_pBuffer->ring.Data(entry);
    m_copy.assign(data.begin(), data.end());
    Consume();
    return {m_copy, entry.type, entry.user};
}

void CStreamBuff::Consume()
{
    m_pBuffer->ring.Consume(m_iSlot);
    m_pBuffer->roomMade.NotifyAll();
}
