#pragma once

#include "sdk/nvr/commands/CApiImplNVR.h"
#include "sdk/nvr/commands/INvrAdapter.h"

namespace QivSdk {

// The adapter for recorders that speak "QVNR". Most operations are the command layer's as they stand.
class CQivNvrImplAdapter final : public INvrAdapter {
public:
    void Init(const NvrAccess& access, const NvrMediaCallbacks& callbacks) override
    {
        m_nvr.SetUsrInfo(access, callbacks);
    }
    void CancelAllNetCmd() override {}
    void WillBeRelease() override { m_nvr.WillBeRelease(); }
    void Release() override { m_nvr.Release(); }

    int Login(int* applicationWord, int* channelCount, int timeout) override;
    int Logout() override;
    int GetHandleState() override { return m_nvr.GetHandleState(nullptr, nullptr); }
    int GetChannelsFromLoginResult(int timeout) override;

    int OpenVideo(int channelMask, QIVSTREAM_TYPE stream, QIVNVR_VIDEOMODE mode, QIVNVR_REDECPQMODE pqMode,
                  QIVNVR_REDECMODE redecMode, int redecValue, int timeout) override;
    int CloseVideo(int channelMask, int timeout) override { return m_nvr.CloseVideo(channelMask, timeout); }
    int OpenTalk(int channel, int timeout) override { return m_nvr.OpenTalk(channel, timeout); }
    int CloseTalk(int channel, int timeout) override { return m_nvr.CloseTalk(channel, timeout); }
    int SendTalkData(const char* data, int length, int channel) override
    {
        return m_nvr.SendTalkData(data, length, channel);
    }

    int OpenPlayBack(int channelMask, unsigned first, unsigned second, unsigned third, QIVNVR_VIDEOMODE mode,
                     int timeout) override;
    int OpenPlayBackByMac(int channelMask, unsigned first, unsigned second, unsigned third, QIVNVR_VIDEOMODE mode,
                          const char* mac, const char* text, int timeout) override;
    int PlayBackCmd(QIVNVR_PBCMD command, int first, int second) override;
    int ClosePlayback() override { return m_nvr.ClosePlayBack(); }

    int SearchRecordFiles(long long start, long long end, int channels, QIVNVR_RECORDTYPE type, int* count,
                          int timeout) override
    {
        return m_nvr.SearchRecordFiles(start, end, channels, type, count, timeout);
    }
    int SearchRecordFilesByMac(long long start, long long end, int channels, QIVNVR_RECORDTYPE type, const char* mac,
                               int* count, int timeout) override
    {
        return m_nvr.SearchRecordFilesByMac(start, end, channels, type, mac, count, timeout);
    }
    int GetRecordNodeInfo(int index, QIVNVR_RecordNode* node) override { return m_nvr.GetRecordNodeInfo(index, node); }
    int GetRecordNodeInfoByMac(int index, QIVNVR_RecordNodeEx* node) override
    {
        return m_nvr.GetRecordNodeInfoByMac(index, node);
    }
    int GetRecordDays(int year, int month, int* days, int timeout) override
    {
        return m_nvr.GetRecordDays(year, month, days, timeout);
    }
    int DownLoadRecord(const QIVNVR_RecordNode* nodes, int count) override
    {
        return m_nvr.DownLoadRecord(nodes, count);
    }
    int DownLoadRecordByMac(const QIVNVR_RecordNodeEx* nodes, int count, const char* mac) override
    {
        return m_nvr.DownLoadRecordByMac(nodes, count, mac);
    }
    int DownLoadCancel() override { return m_nvr.DownLoadCancel(); }

    int GetCGIResult(const char* command, char* reply, const int* capacity, int timeout) override
    {
        return m_nvr.GetCGIResult(command, reply, capacity, timeout);
    }
    int GetCGIResult2(const char* command, char* reply, const int* capacity, int timeout) override
    {
        return m_nvr.GetCGIResult2(command, reply, capacity, timeout);
    }
    int GetIPCCGIResult(int channel, const char* command, char* reply, int capacity, int timeout) override
    {
        return m_nvr.GetIPCCGIResult(channel, command, reply, capacity, timeout);
    }
    int GetIPCList(QIVNVR_IpcNode* nodes, int* count, int timeout) override
    {
        return m_nvr.GetIPCList(nodes, count, timeout);
    }

    int FileUpgrade(const char* path, int kind, int value) override;
    int UpgradeByRemote(int first, const char* text, int second) override
    {
        return m_nvr.UpgradeByRemote(first, text, second);
    }

    int GetInitInfo(QIVNVR_InitInfo* info, int timeout) override { return m_nvr.GetInitInfo(info, timeout); }
    int GetNvrAbility(tagNVRDev_Ability* ability, int timeout) override
    {
        return m_nvr.GetNvrAbility(ability, timeout);
    }
    int GetIPCAbility(QIVNVR_Ability* entries, int count, int timeout) override
    {
        return m_nvr.GetIPCAbility(entries, count, timeout);
    }
    int GetIPCVideoState(QIVNVR_IPCVideoST_Compatible* states, int timeout) override
    {
        return m_nvr.GetIPCVideoState(states, timeout);
    }

    int GetEvent(QIVNVR_EvetData* record) override { return m_nvr.GetEvent(record); }
    int onEvent(int type, Qiv::ByteView data) override { return m_nvr.onEvent(type, data); }

    // The device object does these itself.
    int StartRecord(int, const char*, QIVRECORDTYPE) override { return QIVCMDRET_OK; }
    int StopRecord(int) override { return QIVCMDRET_OK; }
    int SnapPic2File(int, const char*) override { return QIVCMDRET_OK; }
    int SnapPic2Buffer(int, char*, int*) override { return QIVCMDRET_OK; }

private:
    int RetryWhileNotReady(int timeout, const std::function<int()>& attempt);

    CApiImplNVR m_nvr;
    std::atomic<bool> m_bLoginStarted = false;
};

} // namespace QivSdk
