// What a camera is, what it can do, and how it is doing.
#include "sdk/camera/commands/typed/CTypedCommands.h"

#include "sdk/camera/commands/typed/CCgiCall.h"

namespace QivSdk {

namespace {

// clang-format off
constexpr auto kInfo = Fields(
    UrlText("productName", &DevInfo::productName),
    Text("serialNo", &DevInfo::serialNo),
    UrlText("devName", &DevInfo::devName),
    Text("mac", &DevInfo::mac),
    Int("year", &DevInfo::year),
    Int("mon", &DevInfo::mon),
    Int("day", &DevInfo::day),
    Int("hour", &DevInfo::hour),
    Int("min", &DevInfo::min),
    Int("sec", &DevInfo::sec),
    Int("timeZone", &DevInfo::timeZone),
    Text("firmwareVer", &DevInfo::firmwareVer),
    Text("hardwareVer", &DevInfo::hardwareVer));

constexpr auto kState = Fields(
    Int("IOAlarm", &DevState::IOAlarm),
    Int("motionDetectAlarm", &DevState::motionDetectAlarm),
    Int("soundAlarm", &DevState::soundAlarm),
    Int("record", &DevState::record),
    Int("sdState", &DevState::sdState),
    Text("sdFreeSpace", &DevState::sdFreeSpace),
    Text("sdTotalSpace", &DevState::sdTotalSpace),
    Int("ntpState", &DevState::ntpState),
    Int("ddnsState", &DevState::ddnsState),
    UrlText("url", &DevState::url),
    Int("upnpState", &DevState::upnpState),
    Int("isWifiConnected", &DevState::isWifiConnected),
    Text("wifiConnectedAP", &DevState::wifiConnectedAP),
    Int("infraLedState", &DevState::infraLedState));

constexpr auto kProduct = Fields(
    Int("model", &ProductAllInfo::model),
    Text("modelName", &ProductAllInfo::modelName),
    Int("language", &ProductAllInfo::language),
    Int("sensorType", &ProductAllInfo::sensorType),
    Int("wifiType", &ProductAllInfo::wifiType),
    InTurn(Int("reserve{1}", &ProductAllInfo::reserve),
           Int("reserveFlag{1}", &ProductAllInfo::reserveFlag)),
    Int("sdFlag", &ProductAllInfo::sdFlag),
    Int("outdoorFlag", &ProductAllInfo::outdoorFlag),
    Int("ptFlag", &ProductAllInfo::ptFlag),
    Int("zoomFlag", &ProductAllInfo::zoomFlag),
    Int("rs485Flag", &ProductAllInfo::rs485Flag),
    Int("ioAlarmFlag", &ProductAllInfo::ioAlarmFlag),
    Int("onvifFlag", &ProductAllInfo::onvifFlag),
    Int("p2pFlag", &ProductAllInfo::p2pFlag),
    Int("wpsFlag", &ProductAllInfo::wpsFlag),
    Int("audioFlag", &ProductAllInfo::audioFlag),
    Int("talkFlag", &ProductAllInfo::talkFlag),
    Text("appVer", &ProductAllInfo::appVer));

constexpr auto kDeviceList = UrlText("dev{0}", &DeviceList::dev);

constexpr auto kDeviceAccess = Fields(
    Int("productType", &MultiDevice::productType),
    Text("ip", &MultiDevice::ip),
    Int("port", &MultiDevice::port),
    Int("mediaPort", &MultiDevice::mediaPort),
    Text("userName", &MultiDevice::userName),
    Text("passWord", &MultiDevice::passWord));

constexpr auto kDeviceReply = Fields(
    kDeviceAccess,
    UrlText("devName", &MultiDevice::devName));

constexpr auto kDeviceRequest = Fields(
    Int("chnnl", &MultiDevice::chnnl),
    kDeviceAccess,
    Text("devName", &MultiDevice::devName));
// clang-format on

} // namespace

int CTypedCommands::GetDevInfo(int timeout, DevInfo* info)
{
    return Cgi("getDevInfo").Read(kInfo, info).Run(timeout);
}

int CTypedCommands::GetDevState(int timeout, DevState* state)
{
    return Cgi("getDevState").Read(kState, state).Run(timeout);
}

int CTypedCommands::GetDevName(int timeout, char* name)
{
    return Cgi("getDevName").ReadText("devName", name, QIV_TEXT_SIZE, Coding::Url).Run(timeout);
}

int CTypedCommands::SetDevName(int timeout, const char* name)
{
    return Cgi("setDevName").Send("devName", name).Run(timeout);
}

// ---- The product

int CTypedCommands::GetProductAllInfo(int timeout, ProductAllInfo* info)
{
    return Cgi("getProductAllInfo").Read(kProduct, info).Run(timeout);
}

int CTypedCommands::GetProductModel(int timeout, int* model)
{
    return Cgi("getProductModel").Read("model", model).Run(timeout);
}

int CTypedCommands::GetProductModelName(int timeout, char* name)
{
    return Cgi("getProductModelName").ReadText("modelName", name, QIV_TEXT_SIZE, Coding::Unpadded).Run(timeout);
}

int CTypedCommands::GetProductLanguage(int timeout, int* language)
{
    return Cgi("getProductLanguage").Read("language", language).Run(timeout);
}

int CTypedCommands::GetProductSensorType(int timeout, int* type)
{
    return Cgi("getProductSensorType").Read("sensorType", type).Run(timeout);
}

int CTypedCommands::GetProductWifiType(int timeout, int* type)
{
    return Cgi("getProductWifiType").Read("wifiType", type).Run(timeout);
}

int CTypedCommands::GetProductSdFlag(int timeout, int* flag)
{
    return Cgi("getProductSdFlag").Read("sdFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductOutdoorFlag(int timeout, int* flag)
{
    return Cgi("getProductOutdoorFlag").Read("outdoorFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductPtFlag(int timeout, int* flag)
{
    return Cgi("getProductPtFlag").Read("ptFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductZoomFlag(int timeout, int* flag)
{
    return Cgi("getProductZoomFlag").Read("zoomFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductRs485Flag(int timeout, int* flag)
{
    return Cgi("getProductRs485Flag").Read("rs485Flag", flag).Run(timeout);
}

int CTypedCommands::GetProductIoAlarmFlag(int timeout, int* flag)
{
    return Cgi("getProductIoAlarmFlag", {.notXml = "{} failed!! ret="}).Read("ioAlarmFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductOnvifFlag(int timeout, int* flag)
{
    return Cgi("getProductOnvifFlag", {.notSent = "{} failed!! ret="}).Read("onvifFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductP2pFlag(int timeout, int* flag)
{
    return Cgi("getProductP2pFlag").Read("p2pFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductWpsFlag(int timeout, int* flag)
{
    return Cgi("getProductWpsFlag").Read("wpsFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductAudioFlag(int timeout, int* flag)
{
    return Cgi("getProductAudioFlag").Read("audioFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductTalkFlag(int timeout, int* flag)
{
    return Cgi("getProductTalkFlag").Read("talkFlag", flag).Run(timeout);
}

int CTypedCommands::GetProductAppVer(int timeout, char* version)
{
    return Cgi("getProductAppVer", {.notSent = "{} failed!! ret="})
        .ReadText("appVer", version, QIV_TEXT_SIZE)
        .Run(timeout);
}

// ---- Attached devices

int CTypedCommands::GetMultiDevList(int timeout, DeviceList* list)
{
    return Cgi("getMultiDevList", kLogParseXml).Read(kDeviceList, list).Run(timeout);
}

int CTypedCommands::GetMultiDevDetailInfo(int timeout, int channel, MultiDevice* device)
{
    return Cgi("getMultiDevDetailInfo", kLogParseXml).Send("chnnl", channel).Read(kDeviceReply, device).Run(timeout);
}

int CTypedCommands::AddMultiDev(int timeout, const MultiDevice* device)
{
    return Cgi("addMultiDev", kLogParseXml).Send(kDeviceRequest, device).Run(timeout);
}

int CTypedCommands::DelMultiDev(int timeout, int channel)
{
    return Cgi("delMultiDev", kLogParseXml).Send("chnnl", channel).Run(timeout);
}

} // namespace QivSdk
