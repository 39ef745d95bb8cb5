#pragma once

#include "base/CThread.h"
#include "base/File.h"
#include "sdk/camera/protocol/CCameraState.h"
#include "sdk/camera/protocol/CFrameChannel.h"
#include "sdk/camera/protocol/CPictureInbox.h"
#include "sdk/camera/protocol/Callbacks.h"
#include "sdk/camera/protocol/UsrInfo.h"

#include <atomic>

namespace QivSdk::Protocol {

// How a CGI command travels. The values are those of tagUsrInfo::connectType.
enum class CgiRoad {
    InChannel = 0, // in a frame; the reply comes later, as a notification
    Http = 1,      // the reply is there when the sending returns
};

// The engine of a camera's protocol. From StartWork it connects, logs in and serves one session, on a control and a
// media thread that sleep until the camera speaks. A session that is lost stays lost: the owner starts the next.
//
// Any thread may call the public operations. Those that return an int give an SDK result; time-outs are in ticks.
// Make and delete objects through CIPCFactory.
class CTarvelProtocol {
public:
    // `usrInfo` must outlive the object.
    CTarvelProtocol(CSharedUsrInfo& usrInfo, std::shared_ptr<I_Sock> control, std::shared_ptr<I_Sock> media);
    virtual ~CTarvelProtocol();

    // Once, before anything else.
    void onSetFnNotify(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    // ---- The session

    // Ends any session and begins one. The outcome is the notification kLoginRequest.name, with a tagLoginRst.
    void StartWork();
    // On return no thread of this object runs and both connections are closed.
    virtual void StopWork();
    // Called before StopWork: breaks off a P2P set-up.
    virtual void QuitP2P() {}

    bool IsLoggedIn() const { return GetPhase() == Phase::LoggedIn; }
    bool IsMediaOnLine() const { return m_bMediaOnLine; }
    // The camera is known to encrypt, but left the latest probe unanswered, so that login went in the clear.
    bool HasFallenBack() const { return m_bAnnouncedEncrypt && !m_bIsEncrypt; }
    // Some host took the control connection since the latest StartWork: a camera, or whatever else listens there.
    bool WasAnswered() const { return m_bAnswered; }
    int GroupId() const { return m_groupId; }
    CCameraState& State() { return m_state; }

    // 1 when the camera has an address that TCP can reach, 0 on the IDLINK road.
    virtual int GetConnectType() const { return 1; }
    virtual int GetInfo4APP(_INFO_4_APP_* info);
    virtual int GetP2PMode(p2pMode* mode);

    // The sockets given at construction.
    const std::shared_ptr<I_Sock>& GetCtrlSock() const { return m_ctrlSock; }
    const std::shared_ptr<I_Sock>& GetMediaSock() const { return m_mediaSock; }

    // ---- CGI

    // The road of the next command. A reconnect may change it, so a command asks once and keeps to the answer.
    CgiRoad GetRoad() const;

    // Sends a command such as "cmd=getDevName" with the session's credentials. Over HTTP it fills `reply`.
    // QIVCMDRET_ARGS_ERROR for a text that the road cannot carry.
    virtual int SendCgi(CgiRoad road, std::string_view command, int timeout, std::string& reply);

    // Over HTTP: a JPEG, which may be refused when it is longer than `limit`.
    int SnapPicture(int timeout, size_t limit, std::string& picture);
    // In the channel, "cmd=snapPicture" is answered into this inbox, with a picture or a page that links to one.
    CPictureInbox& Snapshots() { return m_snapshots; }
    int FetchLinkedPicture(std::string_view page, size_t limit, std::string& picture);

    // Uploads over HTTP. Only `cancel` ends them early: a camera that takes a file may well drop its session.
    int FwUpgrade(int timeout, const char* path, const std::stop_token& cancel, std::string& reply);
    int ImportConfig(int timeout, const char* path, const std::stop_token& cancel, std::string& reply);
    // Uploads a configuration in the channel, once the camera has asked for it.
    int SendUpdataFile(const Qiv::InputFile& file, const std::stop_token& cancel);

    // ---- Media. Each sends one request, or gives QIVCMDRET_SEND_FAILED. Answers come as a MediaAnswer.

    int OpenVideo(QIVSTREAM_TYPE stream);
    int CloseVideo(QIVSTREAM_TYPE stream);
    int OpenAudio(QIVSTREAM_TYPE stream);
    int CloseAudio(QIVSTREAM_TYPE stream);
    int OpenTalk();
    int CloseTalk();
    int SendTalkData(Qiv::ByteView pcm);
    int OpenPBVideo(int pathKind, std::string_view fileName);
    int SeekPBVideo(uint32_t seconds);
    int PausePBVideo();
    int ResumePBVideo();
    int ClosePBVideo();

    // The file arrives in PictureFiles(). A caller that stops waiting says so, or the rest would pass as the next file.
    int SnapFile2(const tagGetSnapFileMsg& file);
    int SnapFileNew(const tagGetSnapFileNewMsg& file);
    CPictureInbox& PictureFiles() { return m_pictureFiles; }
    void AbandonPictureFile();

protected:
    // ---- The steps of a session, in their order, on the control thread

    // Before each attempt to connect: chooses `url` and its ports. An empty `url` skips the attempt.
    virtual void CheckLanState(const std::stop_token& stop);
    // Sets m_bIsEncrypt from the camera's answer to getSWFlag.
    virtual void GetSWFlag(const std::stop_token& stop);
    // On the media thread, when the camera encrypts: gives the media connection its key.
    virtual bool MediaEncrypt();
    // Sends the login.
    virtual bool GetInitInfo();

    // Takes a picture frame, and gives the status to report: 0, or -1.
    virtual int ParseSnapPic(Qiv::ByteView /*payload*/) { return -1; }
    virtual bool HasHttpAddress() const { return m_tNetParam.Get().url[0] != '\0'; }

    // Ends every wait of the session's threads. Only StartWork takes that back.
    void RequestStop() { m_ctrlThread.RequestStop(); }

    void SetRoad(CgiRoad road);
    // The command behind the session's credentials: a whole URL, or a frame's text.
    std::string FillUrl(CgiRoad road, std::string_view command) const;
    // Whether the camera's reply to getSWFlag announces encryption.
    static bool AnnouncesEncryption(std::string_view reply);

    // Whether the login has been reported, so that the control connection may carry commands.
    bool TakesCommands() const { return GetPhase() != Phase::Connecting; }
    void OnLoginAnswer(const tagLoginRst& answer);
    void onParseMsg(const Frame& frame);

    CSharedUsrInfo& m_tNetParam;
    CFrameChannel m_control;
    CFrameChannel m_media;
    std::atomic<bool> m_bIsEncrypt = false;

private:
    enum class Phase { Connecting, Refused, LoggedIn };

    void OnNotify(const Notification& notification) const { m_callbacks.notify(notification); }
    void OnStateChange(uint32_t type) const { OnNotify({kControlChannel, kStateChange, type, true}); }
    Phase GetPhase() const;
    void StopThreads();
    int Connect(CFrameChannel& channel, const std::stop_token& stop);
    void ReportLoginIfDue();

    void threadCtrlWork(const std::stop_token& stop);
    bool ConnectControl(const std::stop_token& stop);
    void ServeControl();
    void OnSessionEnd(bool wasStopped);

    void threadMeidaWork(const std::stop_token& stop);
    bool ConnectMedia(const std::stop_token& stop);
    bool SetMediaReady(bool isReady);
    void ServeMedia();
    void OnMediaFrame(const Frame& frame);
    void OnMediaData(const Frame& frame);
    void OnMediaAnswer(const RequestKind& request, const Frame& frame);
    void OnPictureFile(const Frame& frame);
    void NoteCompression(bool isH265, bool isPlayback);

    Qiv::Bytes Credentials() const;
    int SendMediaFrame(uint32_t command, CFrameChannel::Pieces pieces);
    int SendMediaRequest(uint32_t command, Qiv::ByteView arguments = {});
    int SendClose(uint32_t command, Qiv::ByteView arguments = {});
    int RequestPictureFile(uint32_t command, Qiv::ByteView arguments);

    std::string HttpRoot() const;
    int GetPicture(const std::string& url, int timeout, size_t limit, std::string& body);
    int PostFile(HttpRequest& request, std::string_view command, int timeout, const char* path,
                 const std::stop_token& cancel, std::string& reply);

    const std::shared_ptr<I_Sock> m_ctrlSock;
    const std::shared_ptr<I_Sock> m_mediaSock;
    Callbacks m_callbacks;
    CCameraState m_state;
    CPictureInbox m_snapshots;
    CPictureInbox m_pictureFiles;

    // An accepted login is reported by whichever comes second: the answer, or the media connection.
    mutable std::mutex m_loginMutex;
    Phase m_phase = Phase::Connecting;
    std::optional<tagLoginRst> m_loginAnswer;
    bool m_bMediaReady = false;

    std::atomic<int> m_groupId = 0;
    std::atomic<bool> m_bMediaOnLine = true;
    std::atomic<bool> m_bAnnouncedEncrypt = false; // in its latest answer over HTTP
    std::atomic<bool> m_bAnswered = false;
    std::atomic<bool> m_bVideoExpected = false;
    std::atomic<bool> m_bOnlyMediaReconnect = false; // a close is on its way, or could not be sent
    std::atomic<bool> m_bStaleFileComing = false;
    std::atomic<bool> m_bFileFollowsStale = false;

    unsigned m_attempts = 0;               // the control thread's
    std::optional<bool> m_bIsH265[2] = {}; // the media thread's: live, playback

    std::mutex m_workMutex; // for starting and stopping
    CThread m_ctrlThread;   // it runs the media thread
};

} // namespace QivSdk::Protocol
