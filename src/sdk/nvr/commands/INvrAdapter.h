#pragma once

#include "base/Bytes.h"
#include "sdk/nvr/NvrTypes.h"

namespace QivSdk {

// All that a recorder's device object asks of the recorder. CApiImplNVR has the contracts of most operations.
class INvrAdapter {
public:
    virtual ~INvrAdapter() = default;

    virtual void Init(const NvrAccess& access, const NvrMediaCallbacks& callbacks) = 0;
    virtual void CancelAllNetCmd() = 0;
    virtual void WillBeRelease() = 0;
    virtual void Release() = 0;

    // Until Logout only the first call logs in. Later ones wait for how that goes.
    virtual int Login(int* applicationWord, int* channelCount, int timeout) = 0;
    virtual int Logout() = 0;
    virtual int GetHandleState() = 0;
    // Waits up to `timeout` for a login. 0 without one.
    virtual int GetChannelsFromLoginResult(int timeout) = 0;

    virtual int OpenVideo(int channelMask, QIVSTREAM_TYPE stream, QIVNVR_VIDEOMODE mode, QIVNVR_REDECPQMODE pqMode,
                          QIVNVR_REDECMODE redecMode, int redecValue, int timeout) = 0;
    virtual int CloseVideo(int channelMask, int timeout) = 0;
    virtual int OpenTalk(int channel, int timeout) = 0;
    virtual int CloseTalk(int channel, int timeout) = 0;
    virtual int SendTalkData(const char* data, int length, int channel) = 0;

    virtual int OpenPlayBack(int channelMask, unsigned first, unsigned second, unsigned third, QIVNVR_VIDEOMODE mode,
                             int timeout) = 0;
    virtual int OpenPlayBackByMac(int channelMask, unsigned first, unsigned second, unsigned third,
                                  QIVNVR_VIDEOMODE mode, const char* mac, const char* text, int timeout) = 0;
    virtual int PlayBackCmd(QIVNVR_PBCMD command, int first, int second) = 0;
    virtual int ClosePlayback() = 0;

    virtual int SearchRecordFiles(long long start, long long end, int channels, QIVNVR_RECORDTYPE type, int* count,
                                  int timeout) = 0;
    virtual int SearchRecordFilesByMac(long long start, long long end, int channels, QIVNVR_RECORDTYPE type,
                                       const char* mac, int* count, int timeout) = 0;
    virtual int GetRecordNodeInfo(int index, QIVNVR_RecordNode* node) = 0;
    virtual int GetRecordNodeInfoByMac(int index, QIVNVR_RecordNodeEx* node) = 0;
    virtual int GetRecordDays(int year, int month, int* days, int timeout) = 0;
    virtual int DownLoadRecord(const QIVNVR_RecordNode* nodes, int count) = 0;
    virtual int DownLoadRecordByMac(const QIVNVR_RecordNodeEx* nodes, int count, const char* mac) = 0;
    virtual int DownLoadCancel() = 0;

    virtual int GetCGIResult(const char* command, char* reply, const int* capacity, int timeout) = 0;
    virtual int GetCGIResult2(const char* command, char* reply, const int* capacity, int timeout) = 0;
    virtual int GetIPCCGIResult(int channel, const char* command, char* reply, int capacity, int timeout) = 0;
    virtual int GetIPCList(QIVNVR_IpcNode* nodes, int* count, int timeout) = 0;

    // Sends a firmware file, with `kind` and `value` in each chunk. The recorder's verdict comes as an event.
    virtual int FileUpgrade(const char* path, int kind, int value) = 0;
    virtual int UpgradeByRemote(int first, const char* text, int second) = 0;

    virtual int GetInitInfo(QIVNVR_InitInfo* info, int timeout) = 0;
    virtual int GetNvrAbility(tagNVRDev_Ability* ability, int timeout) = 0;
    virtual int GetIPCAbility(QIVNVR_Ability* entries, int count, int timeout) = 0;
    virtual int GetIPCVideoState(QIVNVR_IPCVideoST_Compatible* states, int timeout) = 0;

    virtual int GetEvent(QIVNVR_EvetData* record) = 0;
    // Queues an event of the device object's own: QIVNVR_EVENT_DOWNLOAD or a QIVRECORD_ERROR.
    virtual int onEvent(int type, Qiv::ByteView data) = 0;

    // For a recorder that records and takes pictures on command.
    virtual int StartRecord(int channel, const char* path, QIVRECORDTYPE type) = 0;
    virtual int StopRecord(int channel) = 0;
    virtual int SnapPic2File(int channel, const char* path) = 0;
    virtual int SnapPic2Buffer(int channel, char* buffer, int* length) = 0;
};

class CNvrAdapterFactory {
public:
    // Null for any type but kNvrDeviceType.
    static INvrAdapter* CreateAdapter(QIVDEV_TYPE type);
    // Does nothing: the owner deletes its adapter.
    static void DeleteAdapter(INvrAdapter* /*adapter*/) {}
};

} // namespace QivSdk
