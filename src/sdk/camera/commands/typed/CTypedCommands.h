#pragma once

#include "qiv/commands.h"
#include "sdk/camera/commands/CgiCommand.h"

#include <optional>
#include <string_view>

namespace QivSdk {

class CCgiCall;

// The typed commands of CApiImplTarvel, which brings the session to send them on. Each is one row in the file of its
// family, and has the contract of its export.
class CTypedCommands {
public:
    virtual ~CTypedCommands() = default;

    // ---- qiv/commands/device.h

    int GetDevInfo(int timeout, DevInfo* info);
    int GetDevState(int timeout, DevState* state);
    int GetDevName(int timeout, char* name);
    int SetDevName(int timeout, const char* name);
    int GetProductAllInfo(int timeout, ProductAllInfo* info);
    int GetProductModel(int timeout, int* model);
    int GetProductModelName(int timeout, char* name);
    int GetProductLanguage(int timeout, int* language);
    int GetProductSensorType(int timeout, int* type);
    int GetProductWifiType(int timeout, int* type);
    int GetProductSdFlag(int timeout, int* flag);
    int GetProductOutdoorFlag(int timeout, int* flag);
    int GetProductPtFlag(int timeout, int* flag);
    int GetProductZoomFlag(int timeout, int* flag);
    int GetProductRs485Flag(int timeout, int* flag);
    int GetProductIoAlarmFlag(int timeout, int* flag);
    int GetProductOnvifFlag(int timeout, int* flag);
    int GetProductP2pFlag(int timeout, int* flag);
    int GetProductWpsFlag(int timeout, int* flag);
    int GetProductAudioFlag(int timeout, int* flag);
    int GetProductTalkFlag(int timeout, int* flag);
    int GetProductAppVer(int timeout, char* version);
    int GetMultiDevList(int timeout, DeviceList* list);
    int GetMultiDevDetailInfo(int timeout, int channel, MultiDevice* device);
    int AddMultiDev(int timeout, const MultiDevice* device);
    int DelMultiDev(int timeout, int channel);

    // ---- qiv/commands/system.h

    int GetSystemTime(int timeout, DevSystemTime* time);
    int SetSystemTime(int timeout, const DevSystemTime* time);
    int GetNightLightState(int timeout, int* state);
    int SetNightLightState(int timeout, int state);
    int GetLedEnableState(int timeout, QIV_BOOL* isEnable);
    int SetLedEnableState(int timeout, QIV_BOOL isEnable);
    int GetLog(int timeout, const LogInfo* request, GetLogInfo* page);
    int GetTimingRebootConfig(int timeout, TimingRebootConfig* config);
    int SetTimingRebootConfig(int timeout, const TimingRebootConfig* config);
    int RebootSystem(int timeout);
    int RestoreToFactorySetting(int timeout);
    int RemovePatch(int timeout);
    int ExportConfig(int timeout, char* fileName);
    int GetGeneratePubKey(int timeout, GeneratePubKey* key);
    int ToolResetToFactory(int timeout, int codeLen, const char* code, int* restoreResult);

    // ---- qiv/commands/accounts.h

    int AddAccount(int timeout, const char* usrName, const char* pwd, int privilege);
    int DelAccount(int timeout, const char* usrName);
    int ChangePassword(int timeout, const char* usrName, const char* oldPwd, const char* newPwd);
    int ChangeUsrName(int timeout, const char* usrName, const char* newUsrName);
    int ChangeUserNameAndPwdTogether(int timeout, const char* usrName, const char* newUsrName, const char* oldPwd,
                                     const char* newPwd);
    int GetUserList(int timeout, UsrList* list);
    int GetSessionList(int timeout, SessionList* list);

    // ---- qiv/commands/image.h

    int ImageCmd(QIVIMAGE_CMD command, unsigned int value, int timeout);
    int GetImageSetting(QIVIMAGE* image, int timeout);
    int GetMirrorAndFlipSetting(int timeout, QIV_BOOL* mirror, QIV_BOOL* flip);
    int MirrorVideo(QIV_BOOL mirror, int timeout);
    int FlipVideo(QIV_BOOL flip, int timeout);
    int GetRatio(int timeout, int* ratio);
    int SetRatio(int ratio, int timeout);
    int GetHDRMode(int timeout, int* mode);
    int SetHDRMode(int timeout, int mode);
    int GetDeFrameLevel(int timeout, int* level);
    int SetDeFrameLevel(int timeout, int level);
    int SetPwrFreq(int freq, int timeout);
    int OpenInfraLed(int timeout, int* ctrlResult);
    int CloseInfraLed(int timeout, int* ctrlResult);
    int GetInfraLedConfig(int timeout, int* mode);
    int SetInfraLedConfig(int timeout, int mode);
    int GetScheduleInfraLedConfig(int timeout, ScheduleInfraLedConfig* config);
    int SetScheduleInfraLedConfig(int timeout, const ScheduleInfraLedConfig* config);
    int GetOSDSetting(int timeout, OSDSetting* osd);
    int SetOSDSetting(const OSDSetting* osd, int timeout);
    int GetOsdMaskArea(int timeout, OsdMaskArea* area);
    int SetOsdMaskArea(const OsdMaskArea* area, int timeout);
    int GetOSDMask(int timeout, QIV_BOOL* enabled);
    int SetOSDMask(QIV_BOOL enabled, int timeout);

    // ---- qiv/commands/video.h

    int GetVideoStreamParam(int timeout, VideoStreamListParam* list);
    int SetVideoStreamParam(const VideoStreamParam* param, int timeout);
    int GetMainVideoStreamType(int timeout, int* type);
    int SetMainVideoStreamType(int type, int timeout);
    int GetSubVideoStreamParam(int timeout, VideoStreamListParam* list);
    int SetSubVideoStreamParam(const VideoStreamParam* param, int timeout);
    int GetSubVideoStreamType(int timeout, int* type);
    int SetSubVideoStreamType(int type, int timeout);
    int SetSubStreamFormat(STREAMFORMAT format, int timeout);
    int GetH264FrmRefMode(int timeout, QIV_BOOL* mode);
    int SetH264FrmRefMode(QIV_BOOL mode, int timeout);
    int GetMJStream(int timeout, char* text);

    // ---- qiv/commands/ptz.h

    int PtzCmd(QIVPTZ_CMD command, int timeout);
    int PTZZoom(QIVPTZ_ZOOM command, int timeout);
    int PTZFocus(QIVPTZ_FOCUS command, int timeout);
    int PTZGetSpeed(int timeout, unsigned char* speed);
    int PTZSetSpeed(QIVPTZ_SPEED speed, int timeout);
    int PTZGetZoomSpeed(int timeout, unsigned char* speed);
    int PTZSetZoomSpeed(QIVPTZZOOM_SPEED speed, int timeout);
    int PTZGetPresetPointList(int timeout, QIVRESETPOINTLIST* list);
    int PTZAddPresetPoint(const char* name, int timeout, QIVRESETPOINTLIST* list);
    int PTZDelPresetPoint(const char* name, int timeout, QIVRESETPOINTLIST* list);
    int PTZGoToPresetPoint(const char* name, int timeout);
    int PTZGetGuardPosition(char* name, int timeout);
    int PTZSetGuardPosition(const char* name, int timeout);
    int PTZGetGuardPositionBackTime(int* minutes, int timeout);
    int PTZSetGuardPositionBackTime(int minutes, int timeout);
    int PTZGetCruiseMapList(int timeout, QIVCRUISEMAPLIST* list);
    int PTZGetCruiseMapInfo(const char* name, int timeout, QivCruiseMapInfo* info);
    int PTZSetCruiseMap(const QivCruiseMapInfo* info, int timeout);
    int PTZDelCruiseMap(const char* name, int timeout);
    int PTZStartCruise(const char* name, int timeout);
    int PTZStopCruise(int timeout);
    int PTZGetCruiseTime(unsigned int* time, int timeout);
    int PTZSetCruiseTime(unsigned int time, int timeout);
    int PTZGetCruiseTimeCustomed(CruiseTimeCustomed* value, int timeout);
    int PTZSetCruiseTimeCustomed(const CruiseTimeCustomed* value, int timeout);
    int PTZGetCruiseLoopCnt(int timeout, int* count);
    int PTZSetCruiseLoopCnt(int count, int timeout);
    int PTZGetCruiseCtrlMode(int timeout, int* mode);
    int PTZSetCruiseCtrlMode(CRUISECTRLMODE mode, int timeout);
    int PTZGetCruisePrePointLingerTime(const char* name, int timeout, QivCruisePrePointLingerTime* times);
    int PTZSetCruisePrePointLingerTime(const QivCruisePrePointLingerTime* times, int timeout);
    int PTZGetSelfTestMode(int timeout, int* mode);
    int PTZSetSelfTestMode(QIVPTZSELFTESTMODE mode, int timeout);
    int PTZGetPrePointForSelfTest(int timeout, char* name);
    int PTZSetPrePointForSelfTest(const char* name, int timeout);
    int PTZGet85Info(int timeout, _485Info* info);
    int PTZSet85Info(const _485Info* info, int timeout);

    // ---- qiv/commands/alarms.h

    int GetMotionDetectConfig(int timeout, MotionDetectConfig* config);
    int SetMotionDetectConfig(const MotionDetectConfig* config, int timeout);
    int GetMotionDetectConfig1(int timeout, MotionDetectConfig1* config);
    int SetMotionDetectConfig1(const MotionDetectConfig1* config, int timeout);
    int GetAudioAlarmConfig(tagAudioAlarmSetting* config, int timeout);
    int SetAudioAlarmConfig(const tagAudioAlarmSetting* config, int timeout);
    int GetPCAudioAlarmCfg(int timeout, QIV_BOOL* enable);
    int SetPCAudioAlarmCfg(QIV_BOOL enable, int timeout);
    int GetIOAlarmConfig(int timeout, IOAlarmConfig* config);
    int SetIOAlarmConfig(const IOAlarmConfig* config, int timeout);
    int ClearIOAlarmOutput(int timeout);
    int GetOneKeyAlarmConfig(int timeout, OneKeyAlarmConfig* config);
    int SetOneKeyAlarmConfig(int timeout, const OneKeyAlarmConfig* config);
    int GetTemperatureAlarmConfig(int timeout, TempratureAlarmConfig* config);
    int SetTemperatureAlarmConfig(int timeout, const TempratureAlarmConfig* config);
    int GetTemperatureState(int timeout, int* degree);
    int GetHumidityAlarmConfig(int timeout, HumidityAlarmConfig* config);
    int SetHumidityAlarmConfig(int timeout, const HumidityAlarmConfig* config);
    int GetHumidityState(int timeout, int* humidity);

    // ---- qiv/commands/recording.h

    int GetSnapConfig(int timeout, SnapConfig* config);
    int SetSnapConfig(const SnapConfig* config, int timeout);
    int GetScheduleSnapConfig(int timeout, ScheduleSnapConfig* config);
    int SetScheduleSnapConfig(const ScheduleSnapConfig* config, int timeout);
    int GetAlarmRecordConfig(int timeout, AlarmRecordConfig* config);
    int SetAlarmRecordConfig(const AlarmRecordConfig* config, int timeout);
    int GetLocalAlarmRecordConfig(int timeout, LocalAlarmRecordConfig* config);
    int SetLocalAlarmRecordConfig(const LocalAlarmRecordConfig* config, int timeout);
    int GetScheduleRecordConfig(int timeout, ScheduleRecordConfig* config);
    int SetScheduleRecordConfig(const ScheduleRecordConfig* config, int timeout);
    int GetScheduleRecordStreamChn(int timeout, QIV_BOOL* chn);
    int SetScheduleRecordStreamChn(QIV_BOOL chn, int timeout);
    int GetRecordList(const SearchRecordPara* query, int timeout, RecordList* list);
    int GetRecordList2(const SearchRecordPara* query, int timeout, RecordList* list);
    int ReloadRecordindex(int timeout);
    int GetRecordPath(int timeout, RecordPath* state);
    int SetRecordPath(int timeout, int path, RecordPath* state);

    // ---- qiv/commands/network.h

    int GetPortInfo(int timeout, PortInfo* ports);
    int SetPortInfo(int timeout, const PortInfo* ports);
    int GetIpInfo(int timeout, IpInfo* info);
    int SetIpInfo(int timeout, const IpInfo* info);
    int ChangeNetMode(int timeout, const ::ChangeNetMode* mode);
    int GetPPPoEConfig(int timeout, PPPoEConfig* config);
    int SetPPPoEConfig(int timeout, const PPPoEConfig* config);
    int GetUPnPConfig(int timeout, UPnPConfig* config);
    int SetUPnPConfig(int timeout, const UPnPConfig* config);
    int GetDDNSConfig(int timeout, DDNSConfig* config);
    int SetDDNSConfig(int timeout, const DDNSConfig* config);
    int GetP2PEnable(int timeout, P2PEnable* enable);
    int SetP2PEnable(int timeout, const P2PEnable* enable);
    int GetP2PPort(int timeout, P2PPort* port);
    int SetP2PPort(int timeout, const P2PPort* port);
    int GetP2PInfo(int timeout, P2PInfo* info);

    // ---- qiv/commands/wifi.h

    int RefreshWifiList(int timeout);
    int GetWifiList(int timeout, int startNo, WifiList* list);
    int GetWifiConfig(int timeout, WifiConfig* config);
    int SetWifiSetting(int timeout, const WifiSetting* setting);
    int SetWifiSettingNew(int timeout, const WifiSetting* setting);
    int GetWifiMode(int timeout, WifiMode* mode);
    int GetSoftApConfig(int timeout, SoftApConfig* config);
    int SetSoftApConfig(int timeout, const SoftApConfig* config);

    // ---- qiv/commands/services.h

    int GetFtpConfig(int timeout, FtpConfig* config);
    int SetFtpConfig(int timeout, const FtpConfig* config);
    int TestFtpServer(int timeout, const FtpConfig* config, ::TestFtpServer* outcome);
    int GetSMTPConfig(int timeout, SMTPConfig* config);
    int SetSMTPConfig(int timeout, const SMTPConfig* config);
    int SmtpTest(int timeout, const SMTPConfig* config, ::SmtpTest* outcome);
    int GetTarvelRtmp(int timeout, TarvelRtmpConfig* config);
    int SetTarvelRtmp(int timeout, const TarvelRtmpConfig* config);
    int GetCloudConfig(int timeout, CloudConfig* config);
    int SetCloudConfig(int timeout, const CloudConfig* config);
    int SelectCloudServer(int timeout, const CloudServerInfo* server);
    int GetCloudToken(int timeout, const CloudConfig* config);
    int GetCloudQuota(int timeout, const CloudConfig* config);
    int TestCloudServer(int timeout, const CloudConfig* config);
    int GetPushConfig(int timeout, PushConfig* config);
    int SetPushConfig(int timeout, const PushConfig* config);
    int TestPushServer(int timeout, const PushConfig* config);
    int PushOperate(int timeout, const PushOperateInfo* operation);

    // ---- qiv/commands/audio.h

    int GetAudioVolume(int timeout, int* volume);
    int SetAudioVolume(int timeout, int volume);
    int SetMusicDefaultListRefresh(int timeout);
    int GetMusicListsName(int timeout, MusicListNameList* names);
    int GetMusicsNameOfList(int timeout, const MusicInfo* request, MusicList* page);
    int AddMusicList(int timeout, const MusicList* list, CurListInfo* lists);
    int DelMusicList(int timeout, const char* name, CurListInfo* lists);
    int GetMusicPlayState(int timeout, MusicPlayStart* state);
    int SetMusicPlayStart(int timeout, const MusicPlayStart* start);
    int SetMusicPlayStop(int timeout);
    int SetMusicPlayNext(int timeout);
    int SetMusicPlayPre(int timeout);
    int GetMusicPlayMode(int timeout, int* mode);
    int SetMusicPlayMode(int timeout, int mode);
    int GetMusicPlayPath(int timeout, MUSICPATH* path);
    int SetMusicPlayPath(int timeout, MUSICPATH path);
    int GetMusicDormantTime(int timeout, int* minutes);
    int SetMusicDormantTime(int timeout, int minutes);

private:
    friend class CCgiCall;

    // Begins a row: the command "cmd=`word`". The log names it after the calling method.
    CCgiCall Cgi(const char* word, const CgiLog& log = {}, const char* method = __builtin_FUNCTION(),
                 const std::source_location& where = std::source_location::current());

    virtual int RunCgi(const CgiCommand& command, int timeout, const ReplyReader& read) = 0;
    virtual void AdoptCredentials(std::string_view account, const std::optional<std::string>& user,
                                  const std::optional<std::string>& password) = 0;
};

} // namespace QivSdk
