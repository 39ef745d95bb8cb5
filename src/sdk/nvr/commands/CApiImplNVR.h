#pragma once

#include "sdk/nvr/commands/CNvrEvents.h"
#include "sdk/nvr/commands/CNvrReplies.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"

namespace QivSdk {

// A recorder's commands as blocking calls, and its events as a queue. Time-outs are ticks; a negative one is endless.
//
// Between SetUsrInfo and Release any thread may call any other operation. Outside that time they return
// QIVCMDRET_NO_ADAPTER. A command that waits may also return QIVCMDRET_NOT_SENT or QIVCMDRET_CANCELLED.
class CApiImplNVR {
public:
    ~CApiImplNVR() { Release(); }

    void SetUsrInfo(const NvrAccess& access, const NvrMediaCallbacks& callbacks);
    // Ends every wait, now and from now on.
    void WillBeRelease() { m_bCancel.request_stop(); }
    void Release() { m_pProtocol.reset(); }

    // May take half as long again as `timeout`, for the CGI connection. Either output may be null.
    int Login(int* applicationWord, int* channelCount, int timeout);
    int Logout();
    // Writes the outputs only while logged in.
    QIVNVR_STATE GetHandleState(int* applicationWord, int* channelCount) const;
    // Waits until `ready`, which may look at GetHandleState.
    int WaitUntil(int timeout, const std::function<bool()>& ready);
    std::stop_token CancelToken() const { return m_bCancel.get_token(); }

    // Waits for every channel of the mask, and returns the first failure.
    int OpenVideo(int channelMask, const Protocol::NvrLiveRequest& request, int timeout);
    // 0 whatever the recorder does. When a channel finds no sequence byte free, it is closed here alone and the result
    // is QIVCMDRET_NO_ADAPTER.
    int CloseVideo(int channelMask, int timeout);
    int OpenTalk(int channel, int timeout);
    // Gives back the byte that the talk data held.
    int CloseTalk(int channel, int timeout);
    // All talk data goes under one sequence byte, held from the first until CloseTalk: the recorder's answers to it
    // then complete no other command. QIVCMDRET_NO_ADAPTER, and nothing sent, when no byte is free.
    int SendTalkData(const char* data, int length, int channel);

    int OpenPlayBack(const Protocol::NvrPlaybackRequest& request, int timeout);
    int OpenPlayBackByMac(const Protocol::NvrPlaybackRequest& request, int timeout);
    // With no sequence byte free, the playback is closed here alone and the result is QIVCMDRET_NO_ADAPTER.
    int ClosePlayBack();
    int PlayBackCmd(Protocol::NVR::NVR_CONTROL_MSG_TYPE type, int first, int second);

    // `*count` receives the number of nodes that have come, also after a time-out.
    int SearchRecordFiles(long long start, long long end, int channels, int recordType, int* count, int timeout);
    int SearchRecordFilesByMac(long long start, long long end, int channels, int recordType, const char* mac,
                               int* count, int timeout);
    int GetRecordNodeInfo(int index, QIVNVR_RecordNode* node);
    int GetRecordNodeInfoByMac(int index, QIVNVR_RecordNodeEx* node);
    int GetRecordDays(int year, int month, int* days, int timeout);
    int DownLoadRecord(const QIVNVR_RecordNode* nodes, int count);
    int DownLoadRecordByMac(const QIVNVR_RecordNodeEx* nodes, int count, const char* mac);
    int DownLoadCancel();

    // These two copy the reply's whole field of 1024 bytes, which a text may fill. `*capacity` is only read.
    int GetCGIResult(const char* command, char* reply, const int* capacity, int timeout);
    int GetCGIResult2(const char* command, char* reply, const int* capacity, int timeout);
    int GetIPCCGIResult(int channel, const char* command, char* reply, int capacity, int timeout);
    // `*count` is the room in `nodes`, and receives the number written.
    int GetIPCList(QIVNVR_IpcNode* nodes, int* count, int timeout);
    int UpgradeByRemote(int first, const char* text, int second);
    // Sends a file's chunks from `commit`'s offset to its total size, all under one sequence byte that is held until
    // the last has gone: their echoes, which nobody reads, then complete no other command. `fill` puts the next chunk
    // and its length into the commit, or returns why it cannot. The first failure ends the upload.
    int SendFile(Protocol::NVR::tagFileCommit& commit,
                 const std::function<int(Protocol::NVR::tagFileCommit& commit)>& fill);

    // These wait until the recorder has described itself.
    int GetInitInfo(QIVNVR_InitInfo* info, int timeout);
    int GetNvrAbility(tagNVRDev_Ability* ability, int timeout);
    int GetIPCAbility(QIVNVR_Ability* entries, int count, int timeout);
    int GetIPCVideoState(QIVNVR_IPCVideoST_Compatible* states, int timeout);

    // QIVCMDRET_FAILED when there is none.
    int GetEvent(QIVNVR_EvetData* record);
    int onEvent(int type, Qiv::ByteView data);

private:
    using Send = std::function<int(uint8_t seq)>;
    using Read = std::function<int(Qiv::ByteView reply)>;

    static int onNotify(uint8_t seq, int type, QIV_BOOL isEvent, Qiv::ByteView data, void* user);

    int Exchange(int timeout, const Send& send, const Read& read);
    int SendUnanswered(const Send& send);
    int Search(int* count, int timeout, const Send& send);
    int AwaitPlayback(int timeout, const std::function<void()>& start);
    int ReadInitInfo(const void* output, int timeout, const std::function<void(Qiv::ByteView block)>& read);

    Protocol::CSharedUsrInfo m_usrInfo;
    CNvrReplies m_replies;
    std::mutex m_talkMutex;
    std::optional<CNvrReplies::CExpected> m_talkEchoes; // while talk data may be answered
    CNvrEvents m_events;
    std::stop_source m_bCancel;
    std::unique_ptr<Protocol::CNvrProtocol> m_pProtocol;
};

} // namespace QivSdk
