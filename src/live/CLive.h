#pragma once

#include "base/CStreamBuff.h"
#include "live/CFlvVideo.h"
#include "live/CQVThread.h"
#include "live/CRequestParser.h"
#include "live/CStallJudge.h"
#include "live/CTCP.h"
#include "live/Flv.h"
#include "live/Replies.h"

#include <atomic>
#include <condition_variable>
#include <string>
#include <vector>

// One player's connection, from its first stream request on. The request thread answers its requests; the video and
// the audio thread each wait on a ring and send its records as tags. The owner sets it up, calls OnceAgain, and
// destroys it once it has ended.
class CLive {
public:
    // Takes over `connection`. `onEnded` is called, on a thread of the session, when GetUsrQuit has turned true.
    CLive(Qiv::CFd connection, std::function<void()> onEnded);
    // Stops the session, joins its threads and then closes the connection.
    ~CLive();

    // The rings are lent, and must outlive the session. Null is ignored.
    void SetVideoReader(CStreamBuff* reader) { m_pVideoReader = reader ? reader : m_pVideoReader; }
    void SetAudioReader(CStreamBuff* reader) { m_pAudioReader = reader ? reader : m_pAudioReader; }
    // What the camera has put for the players, by which a player is judged. Lent like the rings.
    void SetOffered(const Qiv::Live::Offered* offered) { m_pOffered = offered; }
    // Where the records are noted as they come in, which tells how much sound came before the track starts.
    void SetArrivals(const Qiv::Live::CArrivals* arrivals) { m_pArrivals = arrivals; }

    // Logs both ends of a connection.
    static bool GetCnnInfo(int fd);
    // Notes the address by which the player reached us.
    bool GetHostInfo(int fd);
    // A port outside 1 to 65534 is ignored.
    void SetServerPort(int port);
    int GetServerPort() const { return m_iServerPort; }
    // Builds the playlists from that address and port. Without this call they are empty.
    void SetServerHost();

    // The request that made the connection a player's, which is answered first, and what has come after it.
    void TakeRequests(Qiv::Live::Request first, Qiv::Live::CRequestParser parser);

    // Starts the threads, or starts them over.
    void OnceAgain();
    // The judge of whether the player takes nothing, on a thread that never waits on the player: it begins before
    // OnceAgain, and looks at the connection when NextLook says. TakesNothing is true when the player is to go.
    void StartJudging();
    Qiv::Deadline NextLook() const { return m_judge.Next(); }
    bool TakesNothing();

    // Whether the connection has failed or closed.
    bool GetUsrQuit() const { return m_bUsrQuit; }
    // Ends the connection and tells the threads to end. It does not wait for them.
    bool Stop();

    // What became of a picture that was offered.
    enum class VideoOffer {
        kSent,         // its tags went out, or wait in the backlog for the video thread
        kBusy,         // the video thread has the track, and looks at the ring before it next sleeps
        kNotPlaying,   // no picture is sent now
        kLeftToThread, // the video thread must be woken to send it
    };

    // From the hand-over of the video ring's writer, on the SDK's receiving thread, after it put `newest` (null when
    // it cannot tell it). When the video thread waits for that very record, and nothing else is being sent, sends it
    // at once: that spares the waking of the video thread. It never waits, and writes no log line: a busy player, or
    // one whose connection is full, is left to its video thread. `picture` is what the players share of the record.
    VideoOffer OfferVideo(const Qiv::Live::ArrivedRecord* newest, Qiv::Live::CPictureUnits& picture);

private:
    // Counts the stream requests of the connection, so that no tag of an earlier stream follows a new header.
    using StreamNumber = int64_t;

    void DogWork();
    bool Answer(const Qiv::Live::Request& request);
    Qiv::Live::CStallJudge::Sample SampleNow();
    void End();

    void VideoWork();
    void AudioWork();
    void RunTrack(CQVThread& thread, CStreamBuff* reader, Qiv::Live::CFlvTrack& track, StreamNumber& stream,
                  std::mutex& trackLock, const std::function<void(const Qiv::Live::Arrival&)>& afterEachRecord = {});
    void SendVideoTag(Qiv::ByteView tag);
    void SendVideoTagAtOnce(Qiv::ByteView tag);
    void SendLeftOver();

    // These run under m_sendLock.
    void StartStream(const Qiv::Live::Stream& stream, std::string_view reply);
    void StartTrack(CQVThread& thread, CStreamBuff* reader);
    bool NoteVideoTag();
    void NoteSoundEnd(StreamNumber stream, uint64_t end, uint64_t taken);
    uint64_t SoundEndBefore(const Qiv::Live::Arrival& picture);
    bool AwaitsSound(const Qiv::Live::Arrival& picture) const;
    void StopWaitingForSound();
    void SendReply(std::string_view reply);
    void SendFLVHead(const Qiv::Live::Stream& stream);
    void SendByChannel(Qiv::ByteView bytes);
    void SendWhole(Qiv::ByteView bytes, const char* complaint);
    bool SendOrFail(Qiv::ByteView bytes, const char* complaint);
    void SendAtOnce(Qiv::ByteView bytes);
    void LeaveToVideoThread(std::vector<std::string> lines);

    const std::function<void()> m_onEnded;
    CStreamBuff* m_pVideoReader = nullptr;
    CStreamBuff* m_pAudioReader = nullptr;
    const Qiv::Live::Offered* m_pOffered = nullptr;
    const Qiv::Live::CArrivals* m_pArrivals = nullptr;
    int m_iServerPort = 23141;
    std::string m_hostIP;
    Qiv::Live::Playlists m_playlists;
    std::optional<Qiv::Live::Request> m_firstRequest; // These two are the request thread's once it runs.
    Qiv::Live::CRequestParser m_parser;
    std::atomic<bool> m_bUsrQuit = false;
    // The judge's, with what the camera put for the connection's tracks and for the others, counted from its start.
    Qiv::Live::CStallJudge m_judge;
    uint64_t m_judgedVideo = 0;
    uint64_t m_judgedSound = 0;
    uint64_t m_offeredOurs = 0;
    uint64_t m_offeredOthers = 0;
    CTCP m_socket;

    std::mutex m_sendLock; // Held for a whole reply or tag. It also guards what follows, down to m_heldLines.
    StreamNumber m_stream = 0;
    Qiv::Live::CVideoPositions m_videoPositions;
    // Where the sound of the stream being sent ends, in ms, which OfferVideo reads as the picture's floor, and the
    // number of the last block of sound that the audio track took (Arrival::sounds), which a picture may wait for.
    std::atomic<uint64_t> m_soundEnd = 0;
    uint64_t m_soundTaken = 0;
    std::condition_variable m_soundTakenChanged;
    bool m_bAudioAwaitsVideo = false;
    // What the stream being sent carries, and whether a tag of it has gone out. Read without the lock, by the judge,
    // which must not wait for a send.
    std::atomic<bool> m_bSendsVideo = false;
    std::atomic<bool> m_bSendsAudio = false;
    std::atomic<bool> m_bBegun = false;
    bool m_bSendFailed = false;
    bool m_bQuitting = false;             // the player's threads are told to quit
    Qiv::Bytes m_backlog;                 // what the connection did not take at once, which goes before anything else
    std::vector<std::string> m_heldLines; // the SDK's receiving thread's, for the video thread to write

    // Held while a track takes and packs a record: the video's by its thread or by OfferVideo. It guards the track
    // and the number of the stream that its thread sends.
    std::mutex m_videoTrackLock;
    std::mutex m_audioTrackLock;
    StreamNumber m_videoStream = 0;
    bool m_bOffering = false; // while OfferVideo packs a picture, which must not wait
    Qiv::Live::CFlvVideo m_videoTrack{[this](Qiv::ByteView tag) { SendVideoTag(tag); },
                                      [this](const Qiv::Live::Arrival& picture) { return SoundEndBefore(picture); }};
    const Qiv::Live::CFlvTrack::Sink m_videoAtOnce = [this](Qiv::ByteView tag) { SendVideoTagAtOnce(tag); };

    CQVThread m_requestThread;
    CQVThread m_audioThread;
    CQVThread m_videoThread;
};
