#pragma once

#include "base/CMsgQue.h"
#include "sdk/camera/CWaitGate.h"
#include "sdk/camera/commands/typed/CTypedCommands.h"
#include "sdk/camera/protocol/Callbacks.h"
#include "sdk/camera/protocol/UsrInfo.h"

#include <atomic>
#include <memory>
#include <optional>

namespace QivSdk {

namespace Protocol {
class CTarvelProtocol;
}

struct tagEventMsg {
    int32_t id;
    bool operator==(const tagEventMsg&) const = default;
};

// Who asks for a handle's state.
enum DISPATCHER { kDispatcherApp = 0, kDispatcherSdk = 1 };

// A code of the state callback, beside CONNECT_ERR_EVENT, PROTOCOL_VIDEOREST and PROTOCOL_CHECKUSRINFO.
inline constexpr uint32_t kForcedReconnect = 0xff000004;

// The command layer of one camera: it turns each call into a request, matches the reply, and queues the camera's
// notifications as events.
//
// Any thread may call any operation, but Login and Logout must take turns. Those that return an int give an SDK result,
// QIVCMDRET_NO_ADAPTER without a protocol object; time-outs are in ticks. See qiv/sdk.h for the commands themselves.
class CApiImplTarvel : public CTypedCommands {
public:
    // Hears of changes to the connection, on the protocol's threads.
    using StateCallback = std::function<void(uint32_t code)>;

    CApiImplTarvel();
    ~CApiImplTarvel() override;

    // ---- Life and the session record

    // Stores the record. The first call that finds a road also makes the protocol object, with these callbacks.
    void SetUsrInfo(const Protocol::tagUsrInfo& info, Protocol::MediaCallbacks media, StateCallback state);
    void SetUsrNameAndPwd(const char* user, const char* password);
    int CompareUsrInfo(const char* user, const char* password) const;
    int GetUsrInfo(Protocol::tagUsrInfo* info) const;
    void SwitchStream(QIVSTREAM_TYPE type);

    // Ends every wait and HTTP request in progress, and stops the tokens handed out so far.
    void CancelAllNetCmd();
    void CancelAll() { CancelAllNetCmd(); }
    std::stop_token CancelToken() const;
    // The same for good: no later call waits either.
    void WillBeRelease();
    // Ends the session and gives up the protocol object, which lives on until the last call that uses it returns.
    void Release();

    // ---- Login

    // On any failure the protocol is stopped again. `cancel` covers the time before the request is registered.
    int Login(int* usrRight, int timeout, const std::stop_token& cancel = {});
    int Logout();
    // Asks the state callback for a new login.
    void Reconnect();
    // The QIVHANDLE_STATE. For the application, an online camera's settings are also queued as events again.
    int GetHandleState(DISPATCHER caller, int* usrRight);
    int LogInCGI(int timeout, const char* usrName, const char* pwd, const char* groupId, LogInResult* result);
    int LogOutCGI(int timeout, const char* usrName, const char* groupId);
    int UsrBeatHeart(int timeout, const char* usrName, const char* remoteIp, const char* groupId);
    // Whether the camera says that it no longer knows the session's credentials.
    bool AreCredentialsRefused();
    // Whether the latest login went in the clear to a camera that encrypts. If so, a refusal proves nothing.
    bool HasFallenBack() const;
    // Whether some host took the connection of the latest login: a camera, or whatever else listens at its address.
    bool WasAnswered() const;
    // How the camera is reached. These ask the protocol object, and send nothing.
    int GetInfo4APP(_INFO_4_APP_* info);
    int GetP2PMode(p2pMode* mode);

    // ---- Events

    void PostEvent(tagEventMsg event);
    // Takes the place of any queued event with that id.
    void PostEventOnce(tagEventMsg event);
    void PeekEndEvent(tagEventMsg event) { m_eventQue.PeekEndMsg(event); }
    int GetEvent(QIVEVET_DATA* record);
    bool WaitForEvent(const std::stop_token& stop);
    int GetIPCProfile(tagIpcProfileMsg* profile);

    // ---- Media. The open flags say what was asked for, and outlast a session.

    int OpenVideo(QIVSTREAM_TYPE stream, int* videoFormat, int timeout);
    int CloseVideo(int timeout);
    int OpenAudio(QIVSTREAM_TYPE stream, int timeout);
    int CloseAudio(int timeout);
    int OpenTalk(int timeout);
    int CloseTalk(int timeout);
    int SendTalkData(const char* data, int length);
    int OpenPBVideo(int pathKind, const char* fileName, int* seconds, int timeout);
    int SeekPBVideo(unsigned position, int timeout);
    int PausePBVideo(int timeout);
    int ResumePBVideo(int timeout);
    int ClosePBVideo(int timeout);
    // Asks again for each stream that is flagged open. A stream that another thread closes meanwhile stays closed.
    void ReopenStreams(int timeoutEach);

    bool IsVideo() const { return m_bVideoOpen; }
    bool IsAudio() const { return m_bAudioOpen; }
    bool IsTalk() const { return m_bTalkOpen; }
    QIVSTREAM_TYPE GetVideoType() const { return m_iVideoStreamType; }
    QIVSTREAM_TYPE GetAduioType() const { return m_iAudioStreamType; }

    // ---- Raw commands, files and snapshots

    // `*replySize` is the buffer's size on entry, and the text's length after a success.
    int CallCGIRaw(const char* cgi, char* reply, int* replySize, int timeout);
    int ImportConfig(int timeout, const char* filePath, int* importResult);
    int FwUpgrade(int timeout, const char* filePath, int* upgradeResult);

    // One at a time.
    int SnapPicture(int timeout, char* buf, int* len);
    int SnapPicture2(int timeout, const char* filePath);
    int SnapFile(int timeout, const char* arg);
    int SnapFile2(int timeout, char* buf, int bufSize, int* dataLen, const tagGetSnapFileMsg* msg);
    int SnapFileNew(int timeout, char* buf, int bufSize, int* dataLen, const tagGetSnapFileNewMsg* msg);

private:
    using Tarvel = Protocol::CTarvelProtocol;
    using Sender = std::function<int(Tarvel&)>;

    // Null before SetUsrInfo and after Release.
    std::shared_ptr<Tarvel> GetProtocol() const;

    // ---- The one road of every CGI command (Requests.cpp)

    // Sends the command on the session's present road, and maps the reply's "result". Calls `read` when that is 0.
    int RunCgi(const CgiCommand& command, int timeout, const ReplyReader& read = {}) override;
    // The first half of RunCgi.
    int ExchangeCgi(const CgiCommand& command, int timeout, std::string& reply);
    int ExchangeInChannel(Tarvel& protocol, const CgiCommand& command, int timeout, std::string& reply);
    // The same, with the channel already taken.
    int SendInChannel(Tarvel& protocol, const CgiCommand& command, int timeout, CRequest& request, std::string& reply);

    // The steps that all requests share. Each logs its own failure under the command's name and place.
    using Place = std::source_location;
    static int Reserve(CRequest& request, const RequestKind& kind, const char* name,
                       const Place& where = Place::current());
    static int LogIfFailed(int result, const char* name, const Place& where = Place::current());
    int AwaitCommandReply(CRequest& request, const Place& where = Place::current());
    static int AwaitSessionReply(CRequest& request, const Place& where = Place::current());

    // After the camera has changed an account: if it is the session's own, the session goes on under the new values.
    void AdoptCredentials(std::string_view account, const std::optional<std::string>& user,
                          const std::optional<std::string>& password) override;
    void AdoptCredentialsOf(const CgiCommand& command, const std::string& reply);

    std::string WithGroupId(const std::string& text) const;
    int AskRefusalReason(int timeout);
    void FailLogin(Tarvel& protocol, int result, QIVHANDLE_STATE state);
    void LeaveOnlineState();

    int RequestMedia(const RequestKind& kind, int timeout, const Sender& send, Protocol::MediaAnswer& answer);
    int RequestMedia(const RequestKind& kind, int timeout, const Sender& send);
    int SendMedia(const Sender& send);
    int RequestVideo(QIVSTREAM_TYPE stream, bool isReopen, int* videoFormat, int timeout);

    int TakePicture(const char* name, int timeout, size_t limit, std::string& picture);
    int FetchPictureFile(const char* name, int timeout, char* buf, int bufSize, int* dataLen, const Sender& send);

    void OnNotify(const Protocol::Notification& notification);
    void OnEvent(uint32_t type);
    void PostLoginEvents();
    void PostCurrentSettings();
    void PostEventsOnce(std::span<const int32_t> ids);
    void PostStreamEvents();

    CCoreManager m_coreMgr[2]; // by Protocol::Channel
    Protocol::CSharedUsrInfo m_usrInfo;
    CMsgQue<tagEventMsg> m_eventQue;
    CWaitGate m_eventGate;
    StateCallback m_stateCallback;

    mutable std::mutex m_mutex; // guards the next three
    std::shared_ptr<Tarvel> m_pTarvel;
    std::stop_source m_cancel;
    bool m_bReleasing = false;

    // Held while a flag changes together with its request, so that the camera sees them in the flags' order.
    std::mutex m_streamMutex;
    std::atomic<bool> m_bVideoOpen = false;
    std::atomic<bool> m_bAudioOpen = false;
    std::atomic<bool> m_bTalkOpen = false;
    std::atomic<QIVSTREAM_TYPE> m_iVideoStreamType = QIVSTREAM_MAIN;
    std::atomic<QIVSTREAM_TYPE> m_iAudioStreamType = QIVSTREAM_MAIN;

    std::atomic<bool> m_bIsMainStream = true;
    std::atomic<QIVHANDLE_STATE> m_nLoginState = QIVSTATE_INITIAL;
    std::atomic<int> m_nTimeoutsInARow = 0;
};

} // namespace QivSdk
