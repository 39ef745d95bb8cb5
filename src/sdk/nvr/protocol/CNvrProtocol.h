#pragma once

#include "base/CThread.h"
#include "base/CTick.h"
#include "sdk/camera/protocol/UsrInfo.h"
#include "sdk/nvr/RdtState.h"
#include "sdk/nvr/protocol/NvrRecords.h"
#include "sdk/nvr/protocol/SockDelegate.h"

#include <deque>
#include <functional>
#include <optional>

namespace QivSdk::Protocol {

// The kinds of a reply. An event's kind is its message type.
inline constexpr int kNvrReply = 0;
inline constexpr int kNvrPlaybackStarted = 1;

// Hears every reply and event, on the thread that received it. `data` lasts only for the call.
using NvrNotify = int (*)(uint8_t keyByte, int kind, QIV_BOOL isEvent, Qiv::ByteView data, void* user);

enum NvrConnectType : int { kNvrByIp = 0, kNvrByP2p = 1, kNvrByDdns = 2 };

struct NvrLiveRequest {
    int streamType = 0;
    bool redecode = false;
    QIVNVR_REDECPQMODE pqMode{};
    QIVNVR_REDECMODE redecMode{};
    int redecValue = 0;

    bool operator==(const NvrLiveRequest&) const = default;
};

struct NvrPlaybackRequest {
    int channels = 0;
    std::array<uint32_t, 3> values{};
    int videoMode = 0;
    std::string mac; // empty for a playback by channel
    std::string text;
};

// The session with one recorder: its connections, their handshakes, and the three threads that keep them up.
//
// Any thread may send a request; none waits for the answer. A request returns 0 when it went out, QIVCMDRET_FAILED when
// the send failed, and QIVCMDRET_NO_ADAPTER when its connection is not ready for it.
class CNvrProtocol : public I_Parse2 {
public:
    // `usr` must outlive the object, which writes the address in use into it.
    CNvrProtocol(CSharedUsrInfo& usr, NvrNotify notify, void* user);
    ~CNvrProtocol() override;

    // Before the first StartWork.
    void setMeidaPbCallFun(const NvrMediaCallbacks& callbacks) { m_media = callbacks; }

    // Connects and logs in, and does so again after every loss, until StopWork or a final refusal.
    void StartWork();
    virtual void StopWork();

    int GetCtrlState() const { return m_ctrl.state; }
    int GetCGIState() const { return m_cgi.state; }
    NvrConnectType getCurrentConnectType() const { return m_eCurrentConnectType; }
    virtual int GetRdtState(RDT_STATE* control, RDT_STATE* media);

    // Waits until `ready`, which may look at the two states above and the two flags below. Returns `ready()`.
    bool WaitUntil(const std::stop_token& stop, Qiv::Deadline deadline, const std::function<bool()>& ready);

    // Copies of what the recorder said last. The flags tell whether it did so on this connection.
    bool HasInitInfo() const { return m_bHasInitInfo; }
    bool HasNvrAbility() const { return m_bHasAbility; }
    NVR::tagLoginResp getLoginResult() const;
    Qiv::Bytes getInitInfoCompatible() const { return Kept(m_initInfo); }
    Qiv::Bytes getNVRDevAbility() const { return Kept(m_ability); }
    Qiv::Bytes getLiveMaxDuration() const { return Kept(m_liveMaxDuration); }
    Qiv::Bytes getIpcUpgradeResult() const { return Kept(m_ipcUpgrade); }
    Qiv::Bytes getNvrUpgradeResult() const { return Kept(m_nvrUpgrade); }
    Qiv::Bytes getBPIExtStatusInfo() const { return Kept(m_extStatus); }

    // Keeps a channel's stream open, across losses, until CloseVideo. The outcome is a reply with its LiveKeyByte.
    void StartVideo(int channel, const NvrLiveRequest& request);
    // Without a key byte the channel is closed here alone: its stream ends with its connection, and
    // QIVCMDRET_NO_ADAPTER tells that nothing went out.
    int CloseVideo(std::optional<uint8_t> key, int channel);
    int OpenAudio(uint8_t key, int value, int channel);
    int CloseAudio(uint8_t key, int channel);
    int OpenTalk(uint8_t key, int channel);
    int CloseTalk(uint8_t key, int channel);
    int SendTalkData(uint8_t key, Qiv::ByteView audio, int channel);

    // Starts a playback in place of any other. The outcome is a reply of kind kNvrPlaybackStarted.
    void StartPBVideo(NvrPlaybackRequest request);
    void StartPBVideoByMac(NvrPlaybackRequest request);
    // Without a key byte, as CloseVideo.
    virtual int ClosePlayBack(std::optional<uint8_t> key);
    int playBackCmd(uint8_t key, NVR::NVR_CONTROL_MSG_TYPE type, int first, int second);

    // Fetches the recordings one after the other. QIVCMDRET_NO_ADAPTER while another job runs.
    int DownLoadRecord(std::span<const QIVNVR_RecordNode> nodes);
    // Always refused: no way is known to fill its request from a node.
    int DownLoadRecordByMac(std::span<const QIVNVR_RecordNodeEx> nodes, std::string_view mac);
    int DownLoadRecordByMac(const std::array<uint32_t, 5>& values, std::string_view mac);
    // No download callback runs after it has returned.
    int DownLoadCancel();

    int SearchRecordFile(uint8_t key, int64_t start, int64_t end, int channels, int recordType);
    int SearchRecordFileByMac(uint8_t key, int64_t start, int64_t end, int channels, int recordType,
                              std::string_view mac);
    int GetRecordCurrentNodeCnt() const;
    int GetRecordNodeInfo(int index, NVR::tagSearchNodeResp* node) const;
    int GetRecordNodeInfoByMac(int index, NVR::tagMACSearchNodeResp* node) const;

    // A text that does not fit its field gives QIVCMDRET_ARGS_ERROR. SendCgi2 needs no login.
    int SendCgi(uint8_t key, std::string_view command);
    int SendCgi2(uint8_t key, std::string_view command);
    int SendIPCCgi(uint8_t key, int channel, std::string_view command);
    int UpgradeByRemote(uint8_t key, std::string_view text, int first, int second);
    int GetIPCList(uint8_t key);
    int SendFileData(uint8_t key, const NVR::tagFileCommit& commit);

    // Does nothing: the listener is given at construction.
    void onSetFnNotify(NvrNotify, void*) {}
    FrameCheck onCheckData(Qiv::ByteView held) override { return NVR::CheckFrame(held); }
    int onDataNoComp(Qiv::ByteView held, size_t capacity) override;
    size_t onParseKey(I_Sock* sock, std::span<uint8_t> held) override;
    size_t onParseMsg(I_Sock* sock, std::span<uint8_t> held) override;
    void onParseEMsg(I_Sock* sock, int event) override;

    static tagSockDelegate& GetSockDelegate(I_Sock* sock)
    {
        return *static_cast<tagSockDelegate*>(sock->GetDelegate());
    }
    static int findLiveIndex(I_Sock* sock);
    static void CrashDebug(int type, I_Sock* sock, const char* text, const char* tag, Qiv::ByteView bytes);

protected:
    // What follows these characters of a UID says how to reach the recorder, and is no part of its name.
    static constexpr size_t kUidNameSize = 20;

    struct Target {
        std::string host;
        uint16_t webPort;
        uint16_t mediaPort;
    };

    // Runs on the control thread before each connect. 1 when it has set a target, 0 to be asked again.
    virtual int CheckLanState(const std::stop_token& stop, bool reuse);
    virtual int SendMagic(tagSockDelegate& socket);

    // Each sets the target when LAN discovery knows the recorder: by any means, or by its UID alone.
    bool devIsOnLan(const std::stop_token& stop);
    bool FindOnLanByUid(const std::stop_token& stop);
    void SetTarget(const Target& target);
    void SetSocketNone();
    void EndControlThread() { m_ctrlThread.RequestStop(); }
    int SendTimeOut(tagSockDelegate& socket, Qiv::ByteView bytes);

    CSharedUsrInfo& m_usr;
    std::atomic<NvrConnectType> m_eCurrentConnectType;
    std::recursive_mutex m_workMutex;

private:
    static constexpr Ticks kSilenceLimit{2000};

    // The least that a connection must have reached for a request.
    enum class Needs { Connection, Key, Login, Stream };

    struct LiveChannel {
        LiveChannel(CTCPSkManager& receiver, int channel) : socket(NVR::Role::Live, receiver, channel) {}

        tagSockDelegate socket;
        std::mutex mutex; // held to change the rest, and while an open or close request goes out
        NvrLiveRequest request;
        bool refused = false;
        std::atomic<bool> open = false;
        std::atomic<bool> pending = false; // the outcome of the open is not yet reported
    };

    struct DownloadJob {
        enum State { Idle, Queued, Running, FileComplete };

        State state = Idle;
        std::vector<QIVNVR_RecordNode> nodes;
        size_t index = 0;
    };

    struct Message;
    struct Received;

    // CNvrProtocol.cpp
    void ControlWork(const std::stop_token& stop);
    void RunControlCycle(const std::stop_token& stop);
    std::optional<Qiv::Deadline> WatchControl(Qiv::Deadline& nextHeartbeat);
    Qiv::Deadline KeepConnected(tagSockDelegate& socket);
    void Reconnect(tagSockDelegate& socket);
    void Disconnect(tagSockDelegate& socket);
    void OnConnectionLost(tagSockDelegate& socket);
    bool IsRoadReady();
    void ResetSomeApiSyncFlag();
    int OnNotify(uint8_t key, int kind, QIV_BOOL isEvent, Qiv::ByteView data);

    // NvrAddress.cpp
    void ChooseConnectOrder();
    void setNextType2CurrentType();
    Target GetTarget() const;

    // NvrRequests.cpp
    static bool IsReady(const tagSockDelegate& socket, Needs needs);
    int Request(tagSockDelegate& socket, Needs needs, NVR::NVR_CONTROL_MSG_TYPE type, uint8_t key,
                Qiv::ByteView payload, int* sendResult = nullptr);
    int SendLocked(tagSockDelegate& socket, Qiv::ByteView bytes);
    int SendRecorderCgi(Needs needs, uint8_t key, std::string_view command);
    int RsaKey(tagSockDelegate& socket);
    int CtrlLogin();
    int GgiLogin();
    int Heart();

    // NvrMessages.cpp
    static const Message* FindMessage(uint16_t type);
    Qiv::Bytes Kept(const Qiv::Bytes& record) const;
    void OnKey(Received& received);
    void OnLogin(Received& received);
    void OnCgiLogin(Received& received);
    void OnCgiReply(Received& received);
    void OnInitInfo(Received& received);
    void OnBlockPart(Received& received);
    void OnVideoStates(Received& received);
    void OnImageSetting(Received& received);
    void OnKeptRecord(Received& received);
    void OnSearchStart(Received& received);
    void OnSearchNode(Received& received);
    void OnIpcList(Received& received);
    void OnRoleNotice(Received& received);

    // NvrLive.cpp
    void LiveWork(const std::stop_token& stop);
    void OpenVideo(LiveChannel& live);
    void OpenRedecVideo(LiveChannel& live);
    int LiveRequest(int channel, NVR::NVR_CONTROL_MSG_TYPE type, uint8_t key, Qiv::ByteView payload);
    Qiv::Deadline ServeLive(LiveChannel& live);
    void OnLiveResult(Received& received);
    void OnLiveFrame(Received& received);

    // NvrPlayback.cpp
    void PlaybackWork(const std::stop_token& stop);
    Qiv::Deadline ServePlayback();
    int OpenPlayBack(const NvrPlaybackRequest& request);
    int OpenPlayBackByMac(const NvrPlaybackRequest& request);
    bool ConfirmPlayback(const Received& received);
    void OnPlaybackStarted(Received& received);
    void OnPlaybackFrame(Received& received);
    void OnPlaybackLost();

    // NvrDownload.cpp. The last two need m_downloadMutex held.
    Qiv::Deadline ServeDownload();
    int DownLoadRecord(const QIVNVR_RecordNode& node);
    void OnDownloadFrame(Received& received);
    void OnDownloadLost();
    void AbandonDownload();
    void RequestFile();
    void LeaveFile();

    const NvrNotify m_notify;
    void* const m_notifyUser;
    NvrMediaCallbacks m_media;

    std::array<NvrConnectType, 3> m_connectOrder{kNvrByIp, kNvrByP2p, kNvrByDdns};

    CQuitFlag m_quit; // ends the sends
    CTCPSkManager m_ctrlSkManager;
    CTCPSkManager m_liveSkManager;
    CTCPSkManager m_playbackSkManager;
    tagSockDelegate m_ctrl{NVR::Role::Control, m_ctrlSkManager};
    tagSockDelegate m_cgi{NVR::Role::Cgi, m_ctrlSkManager};
    tagSockDelegate m_playback{NVR::Role::Playback, m_playbackSkManager};
    tagSockDelegate m_download{NVR::Role::Download, m_playbackSkManager};
    std::deque<LiveChannel> m_live;

    std::atomic<Qiv::Deadline> m_tHeartTime{}; // when the last frame came
    std::atomic<Ticks> m_heartExtension{};
    std::atomic<bool> m_bHasInitInfo = false;
    std::atomic<bool> m_bHasAbility = false;
    Qiv::CCondition m_changed;

    mutable std::mutex m_keptMutex;
    NVR::tagLoginResp m_login{};
    Qiv::Bytes m_initInfo = Qiv::Bytes(NVR::InitInfo::kSize);
    Qiv::Bytes m_ability, m_liveMaxDuration, m_ipcUpgrade, m_nvrUpgrade, m_extStatus;
    int m_searchTotal = 0;
    std::vector<NVR::tagSearchNodeResp> m_searchNodes;
    std::vector<NVR::tagMACSearchNodeResp> m_macSearchNodes;
    int m_ipcTotal = 0;
    Qiv::Bytes m_ipcList;

    std::mutex m_playbackMutex;
    std::optional<NvrPlaybackRequest> m_srOpenPBVideo; // while a playback is open
    bool m_bSendopenPBResult = false;

    std::mutex m_downloadMutex; // held during the download callbacks
    DownloadJob m_job;
    bool m_bTakesDownloads = false;

    CThread m_ctrlThread;
    CThread m_liveThread;
    CThread m_playbackThread;
};

// A row of the table of received types.
struct CNvrProtocol::Message {
    enum Notice { None, Reply, Event, ReplyAndEvent };

    uint16_t type;
    size_t size; // of its record
    Notice notice;
    void (CNvrProtocol::*handle)(Received&) = nullptr;
    const char* logText = nullptr;
    NVR::BlockPart part{};                    // for OnBlockPart
    Qiv::Bytes CNvrProtocol::*kept = nullptr; // for OnKeptRecord
};

// A frame on its way through a handler.
struct CNvrProtocol::Received {
    Qiv::ByteView Payload() const { return frame.subspan(NVR::ControlMsgHead::kSize, head.payloadLength); }

    const Message& message;
    tagSockDelegate& socket;
    const NVR::ControlMsgHead head;
    const std::span<uint8_t> frame;
    Qiv::Bytes record; // the payload, cut or zero-filled to the record's size; the notice carries it
};

} // namespace QivSdk::Protocol
