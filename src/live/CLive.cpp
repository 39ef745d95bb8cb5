#include "live/CLive.h"

#include "base/Socket.h"
#include "live/CFlvAudio.h"
#include "live/CFlvVideo.h"
#include "live/CRequestParser.h"
#include "live/Log.h"

#include <algorithm>
#include <cerrno>

using namespace Qiv::Live;
using QivSdk::CAutoLock;

namespace {

// To the video and the audio thread. The start carries the number of the stream.
constexpr uint32_t LIVE_StreamStart = 0x10000;
constexpr uint32_t LIVE_StreamStop = 0x10001;
// To the video thread: the SDK's receiving thread has left it a backlog to send, or lines to write.
constexpr uint32_t LIVE_LeftOver = 0x10002;

// A player that takes nothing for this long is disconnected.
constexpr std::chrono::milliseconds kStallTime =
    std::chrono::duration_cast<std::chrono::milliseconds>(CStallJudge::kSpan);

} // namespace

CLive::CLive(Qiv::CFd connection, std::function<void()> onEnded) : m_onEnded(std::move(onEnded))
{
    LIVE_LOG("construct begain");
    m_socket._setSocket(connection.Release());
    m_socket._setsocketsomeopt();
    m_socket.GiveUpAfter(kStallTime);
    LIVE_LOG("construct end");
}

CLive::~CLive()
{
    LIVE_LOG("deconstruct begain");
    Stop();
    // The threads post to each other, so all are joined before the first is destroyed.
    for (CQVThread* thread : {&m_videoThread, &m_audioThread, &m_requestThread})
        thread->Quit();
    LIVE_LOG("deconstruct end");
}

bool CLive::GetCnnInfo(int fd)
{
    const auto peer = Qiv::Net::PeerEnd(fd);
    const auto local = Qiv::Net::LocalEnd(fd);
    if (!peer)
        LIVE_LOG("Get Peer IP address by socket failed!n");
    else if (!local)
        LIVE_LOG("Get Local IP address by socket failed!n");
    else
        LIVE_LOG("(local<=>peer)%s:%i<=>%s:%i", local->address.c_str(), local->port, peer->address.c_str(), peer->port);
    return peer && local;
}

bool CLive::GetHostInfo(int fd)
{
    const auto local = Qiv::Net::LocalEnd(fd);
    if (!local) {
        LIVE_LOG("Get Host IP address by socket failed!n");
        return false;
    }
    m_hostIP = local->address;
    LIVE_LOG("m_hostIP:%s", m_hostIP.c_str());
    return true;
}

void CLive::SetServerPort(int port)
{
    if (port > 0 && port < UINT16_MAX)
        m_iServerPort = port;
}

void CLive::SetServerHost()
{
    m_playlists = PlaylistsFor(m_hostIP, m_iServerPort);
}

void CLive::TakeRequests(Request first, CRequestParser parser)
{
    m_firstRequest = std::move(first);
    m_parser = std::move(parser);
}

void CLive::OnceAgain()
{
    LIVE_LOG("CLive::OnceAgain()");
    m_requestThread.Quit();
    // The request thread comes last: the others must be there to take its first message.
    if (!m_videoThread.Start("live-video", [this] { VideoWork(); }) ||
        !m_audioThread.Start("live-audio", [this] { AudioWork(); }) ||
        !m_requestThread.Start("live-request", [this] { DogWork(); }))
        End();
}

bool CLive::Stop()
{
    LIVE_LOG("CLive::Stop()");
    for (CQVThread* thread : {&m_videoThread, &m_audioThread, &m_requestThread})
        thread->postThreadMessage(WM_QUIT);
    m_socket.Shutdown();
    StopWaitingForSound();
    return true;
}

void CLive::End()
{
    m_socket.Shutdown();
    m_videoThread.postThreadMessage(WM_QUIT);
    m_audioThread.postThreadMessage(WM_QUIT);
    StopWaitingForSound();
    m_bUsrQuit = true;
    m_onEnded();
}

// A picture that waits for the sound before it waits no more once the player goes: its threads are to quit. Taken after
// the socket is shut, so that no send holds the lock for long.
void CLive::StopWaitingForSound()
{
    {
        const std::lock_guard lock(m_sendLock);
        m_bQuitting = true;
    }
    m_soundTakenChanged.notify_all();
}

void CLive::DogWork()
{
    LIVE_LOG("CLive::DogWork()");
    if (m_firstRequest && !Answer(*std::exchange(m_firstRequest, std::nullopt)))
        return End();
    std::array<char, 4096> buffer;
    // WM_QUIT is the only message that this thread gets.
    for (;;) {
        while (const auto request = m_parser.NextRequest()) {
            if (!Answer(*request))
                return End();
        }
        if (m_parser.Ended())
            return End();
        if (m_socket.WaitReadable(m_requestThread.messageToken()) == Qiv::PollResult::Stopped)
            break;
        const size_t room = std::min(buffer.size(), m_parser.Room());
        const int received = room > 0 ? m_socket._recv(buffer.data(), static_cast<int>(room), 0) : CTCP::kFailed;
        if (received < 0) {
            LIVE_LOG("Recv socket error,then DogWork exit now, error:%i \n", errno);
            End();
            return;
        }
        m_parser.Append({buffer.data(), static_cast<size_t>(received)});
    }
    LIVE_LOG("Get WM_QUIT message");
}

void CLive::StartJudging()
{
    // Only what is put from now on counts.
    m_judgedVideo = m_pOffered ? m_pOffered->Video() : 0;
    m_judgedSound = m_pOffered ? m_pOffered->Sound() : 0;
    m_judge.Start(SampleNow());
}

bool CLive::TakesNothing()
{
    if (!m_judge.TakesNothing(SampleNow()))
        return false;
    LIVE_LOG("The player takes nothing, and is disconnected");
    return true;
}

// It reads no state that a sending thread holds a lock for, so that it never waits on the player.
CStallJudge::Sample CLive::SampleNow()
{
    const uint64_t video = m_pOffered ? m_pOffered->Video() : 0;
    const uint64_t sound = m_pOffered ? m_pOffered->Sound() : 0;
    // What was put since the last look counts for the tracks that are sent now: a stream asked for anew takes over
    // the count, which so never runs backwards.
    const bool sendsVideo = m_bSendsVideo;
    const bool sendsAudio = m_bSendsAudio;
    (sendsVideo ? m_offeredOurs : m_offeredOthers) += video - m_judgedVideo;
    (sendsAudio ? m_offeredOurs : m_offeredOthers) += sound - m_judgedSound;
    m_judgedVideo = video;
    m_judgedSound = sound;
    return {.at = Qiv::Clock::now(),
            .taken = m_socket.BytesTaken(),
            .waiting = m_socket.BytesWaiting(),
            .ours = m_offeredOurs,
            .others = m_offeredOthers,
            .begun = m_bBegun,
            .waits = m_socket.SendsThatWaited(),
            .waitsNow = m_socket.SendWaits()};
}

// False when the connection is to end.
bool CLive::Answer(const Request& request)
{
    CAutoLock lock(m_sendLock);
    const auto answer = AnswerTo(request, m_playlists);
    if (answer.stream)
        StartStream(*answer.stream, answer.reply);
    else
        SendReply(answer.reply);
    return !answer.refused;
}

void CLive::StartStream(const Stream& stream, std::string_view reply)
{
    // The tracks start before the reply leaves, so whatever is put once the player has it reaches the player.
    ++m_stream;
    m_videoPositions = {};
    m_soundEnd = 0;
    m_soundTaken = 0;
    m_soundTakenChanged.notify_all();
    m_videoThread.postThreadMessage(LIVE_StreamStop);
    m_audioThread.postThreadMessage(LIVE_StreamStop);
    m_bAudioAwaitsVideo = stream.hasVideo && stream.hasAudio;
    m_bSendsVideo = stream.hasVideo;
    m_bSendsAudio = stream.hasAudio;
    m_bBegun = false;
    if (stream.hasVideo)
        StartTrack(m_videoThread, m_pVideoReader);
    else
        StartTrack(m_audioThread, m_pAudioReader);
    SendReply(reply);
    SendFLVHead(stream);
}

void CLive::StartTrack(CQVThread& thread, CStreamBuff* reader)
{
    if (!reader)
        return;
    reader->rPosUpdate();
    // The sound that came before is not the stream's: no picture waits for it.
    if (reader == m_pAudioReader && m_pArrivals)
        m_soundTaken = m_pArrivals->Sounds();
    thread.postThreadMessage(LIVE_StreamStart, m_stream);
}

void CLive::VideoWork()
{
    LIVE_LOG("CLive::VideoWork\n");
    RunTrack(m_videoThread, m_pVideoReader, m_videoTrack, m_videoStream, m_videoTrackLock);
}

// The video thread's road for a tag. Under m_videoTrackLock.
void CLive::SendVideoTag(Qiv::ByteView tag)
{
    CAutoLock lock(m_sendLock);
    if (NoteVideoTag())
        SendByChannel(tag);
}

// The road of the SDK's receiving thread, from OfferVideo, which holds both locks.
void CLive::SendVideoTagAtOnce(Qiv::ByteView tag)
{
    if (NoteVideoTag())
        SendAtOnce(tag);
}

// Whether a tag of the video track belongs to the stream being sent. The sound starts with the stream's first tag:
// each track counts its time from 0, so they are in step only when they start together.
bool CLive::NoteVideoTag()
{
    if (m_videoStream != m_stream)
        return false;
    m_videoPositions.Note(m_videoTrack.Position());
    m_bBegun = true;
    if (std::exchange(m_bAudioAwaitsVideo, false))
        StartTrack(m_audioThread, m_pAudioReader);
    return true;
}

CLive::VideoOffer CLive::OfferVideo(const Qiv::Live::ArrivedRecord* newest, CPictureUnits& picture)
{
    const std::unique_lock track(m_videoTrackLock, std::try_to_lock);
    if (!track)
        return VideoOffer::kBusy;
    if (m_videoStream == 0 || !m_pVideoReader)
        return VideoOffer::kNotPlaying;
    // A backlog means a full connection: the video thread waits for it, and then takes the record from the ring.
    const std::unique_lock send(m_sendLock, std::try_to_lock);
    // A picture on a new clock may have to wait for the sound that came before it: the video thread's to do.
    if (!send || m_bSendFailed || !m_backlog.empty() || m_videoStream != m_stream || !newest ||
        (newest->arrival.picture.stepMs == 0 && AwaitsSound(newest->arrival)) || !m_pVideoReader->TakeNewest())
        return VideoOffer::kLeftToThread;
    Qiv::Live::CHeldLines lines;
    m_bOffering = true;
    m_videoTrack.Put(newest->record, newest->arrival, picture, m_videoAtOnce);
    m_bOffering = false;
    LeaveToVideoThread(lines.Take());
    return VideoOffer::kSent;
}

void CLive::AudioWork()
{
    LIVE_LOG("CLive::AudioWork\n");
    StreamNumber stream = 0;
    const auto send = [&](Qiv::ByteView tag) {
        CAutoLock lock(m_sendLock);
        if (stream != m_stream)
            return;
        m_bBegun = true;
        SendByChannel(tag);
    };
    CFlvAudio track(send, [this] {
        CAutoLock lock(m_sendLock);
        return m_videoPositions;
    });
    RunTrack(m_audioThread, m_pAudioReader, track, stream, m_audioTrackLock,
             [&](const Qiv::Live::Arrival& arrival) { NoteSoundEnd(stream, track.ReceivedEnd(), arrival.sounds); });
}

// An audio thread that is still on an earlier stream must not give the new one its sound's end.
void CLive::NoteSoundEnd(StreamNumber stream, uint64_t end, uint64_t taken)
{
    CAutoLock lock(m_sendLock);
    if (stream != m_stream)
        return;
    m_soundEnd = end;
    m_soundTaken = std::max(m_soundTaken, taken);
    m_soundTakenChanged.notify_all();
}

// A picture's floor, where its camera's clock was set anew: where the sound that came before it ends. The video
// thread waits for the audio thread to take that sound, so that the picture's time, and the time of the sound after
// it, never depend on how far the audio thread had come. OfferVideo never waits, and leaves such a picture to the
// video thread.
uint64_t CLive::SoundEndBefore(const Qiv::Live::Arrival& picture)
{
    // A slow audio thread holds the picture up this long at most.
    constexpr std::chrono::seconds kLongestWait{1};
    if (m_bOffering)
        return m_soundEnd;
    std::unique_lock lock(m_sendLock);
    m_soundTakenChanged.wait_for(lock, kLongestWait, [&] { return !AwaitsSound(picture); });
    return m_soundEnd;
}

// Under m_sendLock.
bool CLive::AwaitsSound(const Qiv::Live::Arrival& picture) const
{
    return m_bSendsAudio && !m_bAudioAwaitsVideo && !m_bSendFailed && !m_bQuitting && m_soundTaken < picture.sounds;
}

// Feeds `track` from `reader` between each start and stop. `stream` is the one being sent, or 0.
void CLive::RunTrack(CQVThread& thread, CStreamBuff* reader, CFlvTrack& track, StreamNumber& stream,
                     std::mutex& trackLock, const std::function<void(const Qiv::Live::Arrival&)>& afterEachRecord)
{
    for (;;) {
        for (MSG msg; thread.peekMessage(&msg);) {
            if (msg.message == WM_QUIT) {
                LIVE_LOG("Get WM_QUIT message");
                return;
            }
            if (msg.message == LIVE_LeftOver) {
                SendLeftOver();
                continue;
            }
            const bool start = msg.message == LIVE_StreamStart;
            LIVE_LOG(start ? "Get LIVE_StreamStart message" : "Get LIVE_StreamStop message");
            CAutoLock lock(trackLock);
            stream = start ? msg.wParam : 0;
            if (start)
                track.Restart();
        }

        const std::stop_token message = thread.messageToken();
        if (stream != 0) {
            while (reader->WaitReadable(message)) {
                CAutoLock lock(trackLock);
                const auto frame = reader->TakeFrame();
                const auto arrived = frame ? Qiv::Live::ParseArrived(frame->data) : std::nullopt;
                if (arrived)
                    track.Put(arrived->record, arrived->arrival);
                if (afterEachRecord)
                    afterEachRecord(arrived ? arrived->arrival : Qiv::Live::Arrival{});
            }
        }
        Qiv::PauseUntil(message, Qiv::kNever);
    }
}

void CLive::SendLeftOver()
{
    std::vector<std::string> lines;
    {
        CAutoLock lock(m_sendLock);
        lines = std::exchange(m_heldLines, {});
    }
    Qiv::Live::Write(lines);
    CAutoLock lock(m_sendLock);
    SendByChannel({});
}

void CLive::SendReply(std::string_view reply)
{
    LIVE_LOG("LIVE_Response:%.*s", static_cast<int>(reply.size()), reply.data());
    SendByChannel(Qiv::AsBytes(reply));
}

void CLive::SendFLVHead(const Stream& stream)
{
    SendWhole(FlvHeader(stream.hasVideo, stream.hasAudio), "Send FLV header not completed,");
}

void CLive::SendByChannel(Qiv::ByteView bytes)
{
    SendWhole(bytes, "send not compeleted!");
}

// Bytes leave by one of two roads, and on both the backlog goes first, so that every tag reaches the player whole and
// in order. The player's own threads send whole, and wait for the connection to take the bytes; SendAtOnce, on the
// SDK's receiving thread, never waits.
//
// A player that takes nothing is disconnected, by the system or by the request thread's judge, and that ends the
// wait. Nothing can follow a part of a tag, so a send that falls short ends the connection.
void CLive::SendWhole(Qiv::ByteView bytes, const char* complaint)
{
    if (!m_backlog.empty()) {
        const Qiv::Bytes rest = std::exchange(m_backlog, {});
        if (!SendOrFail(rest, complaint))
            return;
    }
    SendOrFail(bytes, complaint);
}

bool CLive::SendOrFail(Qiv::ByteView bytes, const char* complaint)
{
    if (m_bSendFailed)
        return false;
    const size_t sent = m_socket.SendAll(bytes);
    if (sent == bytes.size())
        return true;
    LIVE_LOG("%s iRet:%zu,buffLen:%zu,errno:%i", complaint, sent, bytes.size(), errno);
    m_bSendFailed = true;
    m_socket.Shutdown();
    return false;
}

// What the connection does not take at once, or all of it while a backlog waits, joins the backlog. A connection that
// has failed is the video thread's to find and tell of.
void CLive::SendAtOnce(Qiv::ByteView bytes)
{
    if (m_backlog.empty()) {
        const ssize_t sent = m_socket.SendNow(bytes);
        bytes = bytes.subspan(sent > 0 ? static_cast<size_t>(sent) : 0);
    }
    m_backlog.insert(m_backlog.end(), bytes.begin(), bytes.end());
}

// What the SDK's receiving thread cannot do without waiting, sending the rest and writing its lines, it leaves to the
// video thread.
void CLive::LeaveToVideoThread(std::vector<std::string> lines)
{
    if (m_backlog.empty() && lines.empty())
        return;
    m_heldLines.insert(m_heldLines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    m_videoThread.postThreadMessage(LIVE_LeftOver);
}
