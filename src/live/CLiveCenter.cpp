#include "live/CLiveCenter.h"

#include "base/CByteReader.h"
#include "base/Clock.h"
#include "base/Poll.h"
#include "base/Socket.h"
#include "base/Text.h"
#include "live/CLive.h"
#include "live/Log.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

using QivSdk::CAutoLock;

namespace {

// To the centre thread: accept players; accept none; a session has ended.
constexpr uint32_t LC_BUSY = 256;
constexpr uint32_t LC_FREE = 257;
constexpr uint32_t LC_ENDED = 258;

constexpr int kVideoRingBytes = 0x300000;
constexpr int kVideoRingFrames = 120;
constexpr int kAudioRingBytes = 0x20000;
constexpr int kAudioRingFrames = 10;

constexpr int kBacklog = 32;

// Without descriptors the listener stays readable and every accept fails: this keeps that from spinning.
constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

std::string RingName(const char* kind, const void* center)
{
    return Qiv::Format("CLiveCenter%s@%p", kind, center);
}

bool LogFailure(const char* call)
{
    LIVE_LOG("%s failed with error: %d\n", call, errno);
    return false;
}

} // namespace

CLiveCenter::CLiveCenter()
    : m_videoWriter(RingName("Video", this), CStreamBuff::kOverwrite, kVideoRingBytes, kVideoRingFrames),
      m_audioWriter(RingName("Audio", this), CStreamBuff::kOverwrite, kAudioRingBytes, kAudioRingFrames),
      m_lobby([this](Qiv::CFd connection, Qiv::Live::Request request, Qiv::Live::CRequestParser parser) {
          HandleReq(std::move(connection), std::move(request), std::move(parser));
      })
{
    LIVE_LOG("construct begain");
    for (Slot& slot : m_slots) {
        slot.videoReader = std::make_unique<CStreamBuff>(RingName("Video", this), CStreamBuff::kReader, kVideoRingBytes,
                                                         kVideoRingFrames);
        slot.audioReader = std::make_unique<CStreamBuff>(RingName("Audio", this), CStreamBuff::kReader, kAudioRingBytes,
                                                         kAudioRingFrames);
    }
    if (!m_thread.Start("live-centre", [this] { ServerWork(); }))
        throw std::runtime_error("the live centre's thread cannot be started");
    LIVE_LOG("construct end");
}

CLiveCenter::~CLiveCenter()
{
    LIVE_LOG("deconstruct begain");
    QuitService();
    LIVE_LOG("deconstruct end");
}

int CLiveCenter::SetListenPort(int port)
{
    if (port <= 0)
        return 0;
    if (port >= UINT16_MAX)
        return UINT16_MAX;
    CAutoLock lock(m_mutex);
    return m_iPort = static_cast<uint16_t>(port);
}

int CLiveCenter::PutVideoFrame(const char* data, int len, int mode, int type)
{
    return PutRecord(m_videoWriter, data, len, mode, type);
}

int CLiveCenter::PutAudioFrame(const char* data, int len, int mode, int type)
{
    return PutRecord(m_audioWriter, data, len, mode, type);
}

// A record goes into its ring with what was noted of it as it came; what is no record goes as it is, for the readers
// to pass over.
int CLiveCenter::PutRecord(CStreamBuff& ring, const char* data, int len, int mode, int type)
{
    if (!data || len < static_cast<int>(sizeof(QIVDEC_DATA)))
        return ring.putFrame(data, len, mode, type, 0);
    const Qiv::ByteView record = Qiv::AsBytes(data, static_cast<size_t>(len));
    const auto header = Qiv::CByteReader(record).Record<QIVDEC_DATA>();
    const Qiv::Live::RingHead head = Qiv::Live::HeadOf(m_arrivals.Note(header), header);
    const int put = ring.PutFrame(head, record.subspan(sizeof header), mode, type);
    return put > 0 ? put - static_cast<int>(sizeof(Qiv::Live::Arrival)) : put;
}

void CLiveCenter::PutMedia(const QIVDEC_DATA& header, Qiv::ByteView data)
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(Qiv::Clock::now().time_since_epoch());
    PutMedia(header, data, now.count());
}

void CLiveCenter::PutMedia(const QIVDEC_DATA& header, Qiv::ByteView data, int64_t cameUs)
{
    if (header.kind != QIVMEDIA_VIDEO && header.kind != QIVMEDIA_AUDIO)
        return;
    // Noted before the record goes into its ring, so that a block of sound knows every picture that came before it.
    const Qiv::Live::Arrival arrival = m_arrivals.Note(header, cameUs);
    const Qiv::Live::RingHead head = Qiv::Live::HeadOf(arrival, header);
    if (header.kind == QIVMEDIA_VIDEO) {
        m_offered.PutVideo(data.size());
        // What a player's thread would parse from its copy of the frame, but without the copy.
        const std::optional<Qiv::Live::ArrivedRecord> record =
            header.length <= data.size()
                ? std::optional(Qiv::Live::ArrivedRecord{arrival, Qiv::MediaRecord{header, data.first(header.length)}})
                : std::nullopt;
        m_videoWriter.PutFrameAndHandOver(head, data, CStreamBuff::kOverwrite, header.isKey, 0,
                                          [&] { return OfferVideo(record ? &*record : nullptr); });
    } else {
        m_offered.PutSound(data.size());
        // Any block of sound can begin a player's stream.
        m_audioWriter.PutFrame(head, data, CStreamBuff::kOverwrite, 1);
    }
}

// Whether a player's video thread must be woken for the picture. Sessions come and go under the lock, so a writer that
// finds it taken leaves the picture to the video threads.
bool CLiveCenter::OfferVideo(const Qiv::Live::ArrivedRecord* newest)
{
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock)
        return true;
    m_picture.Forget();
    bool wake = false;
    for (Slot& slot : m_slots) {
        if (slot.live && slot.live->OfferVideo(newest, m_picture) == CLive::VideoOffer::kLeftToThread)
            wake = true;
    }
    return wake;
}

bool CLiveCenter::StartService()
{
    LIVE_LOG("StartService()");
    if (!ListenNow())
        return false;
    m_thread.postThreadMessage(LC_BUSY);
    return true;
}

void CLiveCenter::StopService()
{
    LIVE_LOG("StopService()");
    QuitLive();
}

void CLiveCenter::QuitService()
{
    LIVE_LOG("QuitService()");
    // The centre thread ends first, so that it cannot add a session behind our back.
    m_thread.Quit();
    QuitLive();
}

void CLiveCenter::ServerWork()
{
    LIVE_LOG("CLiveCenter::ServerWork()");
    for (bool listening = false;;) {
        for (MSG msg; m_thread.peekMessage(&msg);) {
            if (msg.message == WM_QUIT) {
                LIVE_LOG("Get WM_QUIT message");
                m_lobby.Clear();
                return ListenQuit();
            }
            if (msg.message == LC_BUSY || msg.message == LC_FREE) {
                listening = msg.message == LC_BUSY;
                LIVE_LOG(listening ? "Get LC_BUSY message" : "Get LC_FREE message");
            }
        }
        CheckLive();
        if (listening)
            Serve(m_thread.messageToken());
        else
            Qiv::PauseUntil(m_thread.messageToken(), Qiv::kNever);
    }
}

bool CLiveCenter::ListenNow()
{
    CAutoLock lock(m_mutex);
    if (m_listener)
        return true;
    Qiv::CFd listener = Qiv::Net::OpenSocket(SOCK_STREAM);
    if (!listener)
        return LogFailure("socket");

    LIVE_LOG("Live listen m_iPort:%i\n", m_iPort);
    Qiv::Net::Enable(listener.Get(), SOL_SOCKET, SO_REUSEADDR);
    if (!Qiv::Net::Bind(listener.Get(), Qiv::Net::MakeAddress(INADDR_ANY, m_iPort)))
        return LogFailure("bind");
    if (::listen(listener.Get(), kBacklog) != 0)
        return LogFailure("listen");

    LIVE_LOG("Waiting for client to connect...\n");
    m_listener = std::move(listener);
    m_boundPort = m_iPort;
    return true;
}

void CLiveCenter::ListenQuit()
{
    CAutoLock lock(m_mutex);
    if (m_listener)
        LIVE_LOG("ListenQuit");
    m_listener.Reset();
}

int CLiveCenter::Listener()
{
    CAutoLock lock(m_mutex);
    return m_listener.Get();
}

void CLiveCenter::Serve(const std::stop_token& message)
{
    const int listener = Listener();
    m_watched.assign({{listener, POLLIN, 0}});
    const Qiv::Deadline look = NextLook();
    const Qiv::PollResult waited = Qiv::Poll(m_watched, message, std::min(m_lobby.Watch(m_watched), look));
    if (waited == Qiv::PollResult::Stopped)
        return;
    if (Qiv::Clock::now() >= look)
        JudgeLive();
    if (waited == Qiv::PollResult::Failed) {
        LogFailure("poll");
        Qiv::PauseUntil(message, Qiv::After(kAcceptRetryDelay));
        return;
    }
    m_lobby.Serve(std::span(m_watched).subspan(1));
    // All that waits is taken at once: in a flood of connections, a player's would otherwise find the system's queue
    // full, and try again only a second later.
    for (int taken = 0; m_watched[0].revents != 0 && taken < kBacklog && Accept(listener, message); ++taken) {
    }
}

bool CLiveCenter::Accept(int listener, const std::stop_token& message)
{
    Qiv::CFd connection{::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)};
    if (!connection && errno == ECONNABORTED)
        return true; // It went away before it was taken.
    if (!connection && errno == EAGAIN)
        return false;
    if (!connection) {
        LogFailure("accept");
        Qiv::PauseUntil(message, Qiv::After(kAcceptRetryDelay));
        return false;
    }
    CAutoLock lock(m_mutex);
    m_lobby.Admit(std::move(connection), m_boundPort);
    return true;
}

// On the centre thread.
void CLiveCenter::HandleReq(Qiv::CFd connection, Qiv::Live::Request request, Qiv::Live::CRequestParser parser)
{
    CAutoLock lock(m_mutex);
    const auto slot = std::ranges::find_if(m_slots, [](const Slot& candidate) { return !candidate.live; });
    if (slot == m_slots.end()) {
        LIVE_LOG("none available stream, ignore");
        return;
    }
    LIVE_LOG("exists available stream, iIndex:%td", slot - m_slots.begin());
    LIVE_LOG("Client connected. m_iPort:%d\n", m_boundPort);

    const int fd = connection.Get();
    auto live = std::make_unique<CLive>(std::move(connection), [this] { m_thread.postThreadMessage(LC_ENDED); });
    live->SetVideoReader(slot->videoReader.get());
    live->SetAudioReader(slot->audioReader.get());
    live->SetOffered(&m_offered);
    live->SetArrivals(&m_arrivals);
    CLive::GetCnnInfo(fd);
    if (live->GetHostInfo(fd)) {
        live->SetServerPort(m_boundPort);
        live->SetServerHost();
    } else {
        LIVE_LOG("Get host info failed");
    }
    live->TakeRequests(std::move(request), std::move(parser));
    live->StartJudging();
    live->OnceAgain();
    LIVE_LOG("accept finished! m_iPort:%d\n", m_boundPort);
    slot->live = std::move(live);
}

void CLiveCenter::QuitLive()
{
    CAutoLock lock(m_mutex);
    for (size_t slot = 0; slot < kSlots; ++slot) {
        if (m_slots[slot].live)
            RemoveLive(slot);
    }
}

void CLiveCenter::CheckLive()
{
    CAutoLock lock(m_mutex);
    for (size_t slot = 0; slot < kSlots; ++slot) {
        if (m_slots[slot].live && m_slots[slot].live->GetUsrQuit())
            RemoveLive(slot);
    }
}

Qiv::Deadline CLiveCenter::NextLook()
{
    CAutoLock lock(m_mutex);
    Qiv::Deadline next = Qiv::kNever;
    for (const Slot& slot : m_slots) {
        if (slot.live)
            next = std::min(next, slot.live->NextLook());
    }
    return next;
}

// On the centre thread, which never waits on a player: whatever a player's own threads are doing, it is looked at on
// time.
void CLiveCenter::JudgeLive()
{
    CAutoLock lock(m_mutex);
    const Qiv::Deadline now = Qiv::Clock::now();
    for (size_t slot = 0; slot < kSlots; ++slot) {
        CLive* live = m_slots[slot].live.get();
        if (live && live->NextLook() <= now && live->TakesNothing())
            RemoveLive(slot);
    }
}

void CLiveCenter::RemoveLive(size_t slot)
{
    LIVE_LOG("live i:%zu quit now", slot);
    m_slots[slot].live.reset();
}
