/*
 * Hands playback frames from the connection's thread to the getters. Open prepares the state, and
 * Put takes frames once OnStarted has been called. Put picks the ring and adjusts the times under
 * m_mutex, then waits for room without it, so that getters can empty the ring meanwhile. Open,
 * Restart, Close and Interrupt set m_abandonPut to end such a wait. Video leaves the shared ring
 * in order of arrival, so a getter succeeds only when the next frame is for its channel.
 */
#include "sdk/nvr/device/CNvrPlayback.h"

#include "base/CQivLog.h"
#include "base/Text.h"

#include <algorithm>

namespace QivSdk {
namespace {

constexpr int kVideoRingSize = 8 << 20;
constexpr int kAudioRingSize = 2 << 20;
constexpr int kRingFrames = 2000;

// What the fill indicators count as full.
constexpr int64_t kFullBytes = 7 << 20;
// Far below the 2000 frames a ring is made for: 15 unread frames show as 50, and 30 or more as
// 100.
constexpr int64_t kFullFrames = 30;
constexpr int kFull = 100;

int Percent(int64_t amount, int64_t full)
{
    // The clamp matters because the video ring is larger than kFullBytes: 3.5 MiB give 50, and 8
    // MiB would give 114.
    return static_cast<int>(std::clamp<int64_t>(amount * kFull / full, 0, kFull));
}

} // namespace

void CNvrPlayback::Open(const void* adapter, int channelMask, bool byMac)
{
    std::lock_guard lock(m_mutex);
    // Frees a Put that still waits on behalf of the previous playback.
    m_abandonPut.Set();
    // After Interrupt(true) a new playback starts out closed, so Put goes on refusing frames.
    m_bPbClose = m_bReleasing;
    m_bStarted = false;
    m_bSingleAudioSlot = byMac;
    // A new playback takes video from its first frame; only Restart makes it wait for a start
    // frame.
    m_bRecvStartFrame = true;
    m_startedChannels.reset();
    m_iPBChannels = 0;
    m_iPlayValue = kNormalPlay;
    m_clock = {};
    if (!adapter)
        return;

    // Made once and kept for later playbacks, hence the clearing below.
    if (!m_video) {
        m_video.emplace(Qiv::Format("APIIMPL_PB_VIDEO_%p", adapter), CStreamBuff::kBlocking, kVideoRingSize,
                        kRingFrames);
        for (int i = 0; i < kSlots; ++i)
            m_slots[i].audio.emplace(Qiv::Format("APIIMPL_PB_AUDIO_%p_%d", adapter, i), CStreamBuff::kBlocking,
                                     kAudioRingSize, kRingFrames);
    }
    ClearRings();
    for (Slot& slot : m_slots)
        slot.channel = -1;
    // With channels 1, 2 and 4 in the mask, slots 0, 1 and 2 take them in that order. A fifth
    // channel would get no slot, and its frames are dropped.
    for (int channel = 0; channel < kNvrChannels && m_iPBChannels < kSlots; ++channel) {
        if (HasChannel(channelMask, channel))
            m_slots[m_iPBChannels++].channel = channel;
    }
    if (byMac)
        m_iPBChannels = 1;
    // One end frame is expected from each channel, and playback counts as finished when this
    // reaches 0.
    m_iEndFrames = m_iPBChannels;
}

void CNvrPlayback::OnStarted()
{
    std::lock_guard lock(m_mutex);
    m_bStarted = true;
}

void CNvrPlayback::Restart(QIVNVR_PBCMD command, int playValue)
{
    std::lock_guard lock(m_mutex);
    m_abandonPut.Set();
    // The recorder goes on from another place, so every channel owes its end frame again, even if
    // it had already sent one.
    m_iEndFrames = m_iPBChannels;
    m_bRecvStartFrame = false;
    m_startedChannels.reset();
    ClearRings();
    // QIVNVR_PBCMD_0 keeps the play value. With any value other than kNormalPlay, the Put path
    // leaves audio times alone and calls NoteVideo in place of RewriteVideo.
    if (command != QIVNVR_PBCMD_0)
        m_iPlayValue = command == QIVNVR_PBCMD_4 ? -1 : playValue;
}

void CNvrPlayback::Close()
{
    // Interrupt locks m_mutex itself, so it has to come before the lock here.
    Interrupt(false);
    std::lock_guard lock(m_mutex);
    ClearRings();
    m_iEndFrames = -1;
}

void CNvrPlayback::Interrupt(bool forGood)
{
    std::lock_guard lock(m_mutex);
    m_bPbClose = true;
    // Once set it stays set: a later Close passes false and changes nothing.
    m_bReleasing |= forGood;
    m_abandonPut.Set();
}

void CNvrPlayback::DropUnread()
{
    std::lock_guard lock(m_mutex);
    ClearRings();
}

void CNvrPlayback::ClearRings()
{
    // The audio rings are made and released together with the video ring, so this test covers them
    // too.
    if (!m_video)
        return;
    m_video->writer.clearBuff();
    for (Slot& slot : m_slots)
        slot.audio->writer.clearBuff();
}

CNvrPlayback::Slot* CNvrPlayback::OwnSlot(int channel)
{
    const auto found = std::ranges::find(m_slots, channel, &Slot::channel);
    // The range check is needed because unused slots hold -1, which a search for channel -1 would
    // find.
    return IsNvrChannel(channel) && found != m_slots.end() ? &*found : nullptr;
}

bool CNvrPlayback::TakesFrames()
{
    std::lock_guard lock(m_mutex);
    if (m_bPbClose)
        QIV_LOG_INFO("pThis->m_bPbClose");
    return m_bStarted && !m_bPbClose;
}

void CNvrPlayback::Put(QIVDEC_DATA& record)
{
    std::unique_lock lock(m_mutex);
    QIV_LOG_INFO("%u %08x %d", record.kind, LoggedAddress(m_video ? &m_video->writer : nullptr), m_iEndFrames);
    if (m_bPbClose || !m_bStarted || !m_video || !IsNvrChannel(record.channel) || record.kind == QIVMEDIA_OTHER)
        return;
    CStreamBuff* const ring = record.kind == QIVMEDIA_AUDIO ? AdmitAudio(record) : AdmitVideo(record);
    if (!ring)
        return;

    // Cleared while m_mutex is held, so a Close or Restart that gets the lock after this Put sets
    // the flag again and ends the wait below.
    m_abandonPut.Clear();
    const std::stop_token abandon = m_abandonPut.Token();
    lock.unlock();
    ring->WaitPutFrame(WholeRecord(record), {}, record.isKey, record.channel, abandon);
}

// Each channel has its own start frame, and a later one's must not cost the others what they have got since theirs.
void CNvrPlayback::OnStartFrame(int channel)
{
    // With channels 1 and 2, the first start frame of 1 clears the rings and that of 2 does not. A
    // second one from channel 1 means a new jump, so it clears them and begins a new round.
    if (m_startedChannels.none() || m_startedChannels[channel]) {
        ClearRings();
        m_startedChannels.reset();
    }
    m_startedChannels.set(channel);
    m_bRecvStartFrame = true;
    m_clock.Restart(channel);
}

// Each returns the ring that the record belongs in, or null to drop it.
CStreamBuff* CNvrPlayback::AdmitVideo(QIVDEC_DATA& record)
{
    // After the last end frame, video is dropped until Restart or Open sets the count again.
    if (m_iEndFrames <= 0)
        return nullptr;
    if (record.index == kTagStart)
        OnStartFrame(record.channel);
    if (!m_bRecvStartFrame) {
        QIV_LOG_INFO("not receive S frame return");
        return nullptr;
    }
    // No getter would take it from the shared ring.
    if (!SlotFor(record.channel))
        return nullptr;

    // The end frame is counted here but still goes into the ring, so that GetVideoData can hand it
    // out after all the pictures before it.
    if (record.index == kTagEnd) {
        if (--m_iEndFrames == 0)
            QIV_LOG_INFO("playback data recv all end frames,playback finished!");
        m_clock.Forget(record.channel);
    }
    if (m_iPlayValue == kNormalPlay)
        m_clock.RewriteVideo(record);
    else
        m_clock.NoteVideo(record);
    return &m_video->writer;
}

CStreamBuff* CNvrPlayback::AdmitAudio(QIVDEC_DATA& record)
{
    Slot* const slot = SlotFor(record.channel);
    // A record larger than the getter's buffer size is dropped here. Unlike video, audio waits for
    // no start frame.
    if (!slot || WholeRecord(record).size() > CRecordBuffer::kAudioSize)
        return nullptr;
    if (m_iPlayValue == kNormalPlay)
        m_clock.RewriteAudio(record);
    else
        QIV_LOG_INFO("playValue[%d] is not normal mode.\n", m_iPlayValue);
    return &slot->audio->writer;
}

// Looks at the next frame without taking it. Nothing is returned when there is no ring or no frame
// to look at.
std::optional<int> CNvrPlayback::NextVideoChannel()
{
    StreamBufFrameInfo next{};
    if (!m_video || m_video->reader.getCurFrameInfo(next) != 0)
        return std::nullopt;
    return next.user;
}

int CNvrPlayback::GetVideoData(int channel, char** out, int* outLength, QIVDECFMT format)
{
    std::unique_lock lock(m_mutex);
    const auto isNext = [&] {
        const auto next = NextVideoChannel();
        // A playback by MAC is served as channel 0 alone, whatever channel the frame carries.
        return next && channel == (m_bSingleAudioSlot ? 0 : *next);
    };
    if (!isNext())
        return QIVCMDRET_FAILED;
    Slot* const slot = SlotFor(channel);
    if (!slot)
        return QIVCMDRET_NO_ADAPTER;

    // decodeMutex must be taken before m_mutex, so the lock is given up and taken again in that
    // order.
    lock.unlock();
    std::lock_guard decoding(slot->decodeMutex);
    lock.lock();
    // Another getter may have taken the frame while m_mutex was free, so the check is repeated
    // before reading.
    if (!isNext() || !slot->decodeBuffer.Read(m_video->reader))
        return QIVCMDRET_FAILED;
    // Decoding goes on under decodeMutex only, which leaves Put and the other channels free to
    // run.
    lock.unlock();

    if (slot->decodeBuffer.Header().index != kTagEnd)
        return slot->decodeBuffer.HandOutDecoded(slot->decoder, format, out, outLength);
    QIV_LOG_INFO("playback 'E' farame");
    return slot->decodeBuffer.HandOutUndecoded(format, out, outLength);
}

int CNvrPlayback::GetRawVideoData(int channel, char* buffer, int size, int* length)
{
    std::lock_guard lock(m_mutex);
    // An empty optional equals no channel, so getting past this line also proves that m_video
    // exists.
    if (NextVideoChannel() != channel)
        return QIVCMDRET_FAILED;
    *length = std::max(m_video->reader.getFrame(buffer, size, nullptr), 0);
    return QIVCMDRET_OK;
}

int CNvrPlayback::GetRawVideoData2(int channel, char** out, int size, int* outLength)
{
    std::lock_guard lock(m_mutex);
    if (NextVideoChannel() != channel)
        return QIVCMDRET_FAILED;
    Slot* const slot = OwnSlot(channel);
    if (!slot)
        return QIVCMDRET_NO_ADAPTER;
    return slot->rawBuffer.Read(m_video->reader, size) ? slot->rawBuffer.HandOut(out, outLength) : QIVCMDRET_FAILED;
}

int CNvrPlayback::GetAudioData(int channel, char** out, int* outLength)
{
    std::lock_guard lock(m_mutex);
    // SlotFor does no range check in a playback by MAC, where every valid channel leads to the
    // first slot.
    Slot* const slot = IsNvrChannel(channel) ? SlotFor(channel) : nullptr;
    if (!slot || !slot->audio || !slot->audioBuffer.Read(slot->audio->reader))
        return QIVCMDRET_FAILED;
    return slot->audioBuffer.HandOutPcm(out, outLength);
}

void CNvrPlayback::GetCacheInfo(QIVNVR_CacheInfo& info)
{
    std::lock_guard lock(m_mutex);
    if (m_video)
        info = {m_video->reader.GetUnreadCount(), m_video->reader.GetSavedMemSize()};
}

int CNvrPlayback::PercentOfBytes(int channelMask)
{
    std::lock_guard lock(m_mutex);
    if (channelMask != 0 && m_iEndFrames > 0 && m_video)
        return Percent(m_video->reader.GetSavedMemSize(), kFullBytes);
    QIV_LOG_INFO(m_iEndFrames == 0 ? "plackback data recv finished" : "don't open playback!!!");
    // Once all end frames are in, this is 100 however little is left unread; without a playback it
    // is 0.
    return m_iEndFrames == 0 ? kFull : 0;
}

int CNvrPlayback::PercentOfFrames()
{
    std::lock_guard lock(m_mutex);
    // Differs from PercentOfBytes without a playback: the answer here is 100.
    return m_iEndFrames > 0 && m_video ? Percent(m_video->reader.GetUnreadCount(), kFullFrames) : kFull;
}

void CNvrPlayback::Release()
{
    // No lock is taken, and Put waits on a ring outside m_mutex, so every other call must have
    // returned by now.
    m_video.reset();
    for (Slot& slot : m_slots) {
        slot.audio.reset();
        for (CRecordBuffer* buffer : {&slot.decodeBuffer, &slot.rawBuffer, &slot.audioBuffer})
            buffer->Free();
    }
}

} // namespace QivSdk
