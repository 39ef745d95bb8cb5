// The camera's events: the table, and the thread that forwards them to the page.
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "core/EventMessage.h"
#include "platform/SystemLog.h"
#include "sdk/api/Wait.h"

#include <algorithm>

using Qiv::EventField;
using Qiv::Session;
using Qiv::Severity;
using Qiv::SystemLog;

namespace {

constexpr int kAny = Qiv::EventLayout::kAnyLength;
constexpr bool kVersionAsText = true;

// The keys and values of a message, for the log.
std::string Describe(const Json::Value& message, const Qiv::EventLayout& layout)
{
    std::string text;
    for (const EventField& field : layout.fields) {
        if (!message[field.key].isObject())
            text += std::string(" ") + field.key + "=" + message[field.key].asString();
    }
    return text;
}

void LogWrongLength(const QIVEVET_DATA& event, const char* handler, int required)
{
    if (event.id == STREAMPARAM_EVENT_CHG)
        Qiv::LogStep(__LINE__, handler, "%s len is not same", handler);
    else if (event.id == NAA_PARAM_CHANGE || event.id == GUARD_POSITION_CHG)
        Qiv::LogStep(__LINE__, handler, "%s size error, %d %d", handler, event.len, required);
}

} // namespace

struct CCoreWorker::EventRow {
    // What an event does besides its message. It runs before the message is sent.
    using Action = void (*)(CCoreWorker& worker, const Json::Value& message);

    int id;
    const char* logText; // of the event's arrival; may be null
    const char* handler; // names the log's line about the message; may be null
    Qiv::EventLayout layout;
    Action action = nullptr;
    Action then = nullptr; // what it does once its message has been sent
};

// An event that is not listed is taken and dropped.
std::span<const CCoreWorker::EventRow> CCoreWorker::Events()
{
    using enum EventField::Kind;
    using Message = const Json::Value&;

    constexpr auto rememberAlarm = [](CCoreWorker& worker, Message message) {
        const int type = message["isAlarming"].asInt() != 0 ? message["alarmType"].asInt() : -1;
        worker.m_session.Update([&](Session& session) { session.alarmType = type; });
    };
    constexpr auto rememberPresets = [](CCoreWorker& worker, Message message) {
        worker.m_session.Update([&](Session& session) { session.presetPoints = message["pointList"].asString(); });
    };
    constexpr auto rememberCruises = [](CCoreWorker& worker, Message message) {
        worker.m_session.Update([&](Session& session) { session.cruiseMaps = message["maplist"].asString(); });
    };
    constexpr auto rememberModel = [](CCoreWorker& worker, Message message) {
        worker.m_session.Update([&](Session& session) { session.modelName = message["modelName"].asString(); });
    };
    constexpr auto logReconnect = [](CCoreWorker&, Message message) {
        SystemLog(Severity::Warning, "recconnect result=%d privilege=%d state =%d isOnline=%d",
                  message["result"].asInt(), message["usrPrivilege"].asInt(), message["state"].asInt(),
                  message["isOnline"].asInt());
    };
    // After the page has heard of the try, what came of it.
    constexpr auto admitHeldDevice = [](CCoreWorker& worker, Message) { worker.AdmitHeldDevice(); };
    constexpr auto restartRecording = [](CCoreWorker& worker, Message) { worker.m_recording.Restart(); };
    constexpr auto abortRecording = [](CCoreWorker& worker, Message) { worker.m_recording.Abort(); };
    constexpr auto repeatInitInfo = [](CCoreWorker& worker, Message) { worker.ResponseMsgInitInfo(); };

    // clang-format off
    static const std::vector<EventField> kStreamParams = {
        {"mainStreamType", 0}, {"subStreamType", 4}, {"param0", 8, StreamParam}, {"param1", 28, StreamParam},
        {"param2", 48, StreamParam}, {"param3", 68, StreamParam}};

#define LOGGED(id) id, #id
    static const EventRow kRows[] = {
        {LOGGED(RECORD_EVENT_CHG), "EventRecordState", {60021, kAny, {{"state", 0}}}},
        {LOGGED(VOLUME_EVENT_CHG)},
        {LOGGED(WIFI_EVENT_CHG)},
        {LOGGED(IRCUT_EVENT_CHG), "EventIRCutChange", {60007, 8, {{"state", 0}, {"mode", 4}}}},
        {LOGGED(PROTOCOL_VER)},
        {LOGGED(PRESET_EVENT_CHG), "EventPresetChange",
            {60005, 548, {{"count", 0}, {"pointList", 4, NameList, 16}, {"curPoint", 516, Text, 32}}}, rememberPresets},
        {LOGGED(CRUISE_EVENT_CHG), "EventCruiseChange",
            {60004, 292, {{"count", 0}, {"maplist", 4, NameList, 8}}}, rememberCruises},
        {LOGGED(MIRRORFLIP_EVENT_CHG), "EventMirroFlipChange", {60006, 8, {{"mirror", 0}, {"flip", 4}}}},
        {LOGGED(STREAMPARAM_EVENT_CHG), "EventStreamParamChange", {60008, 88, kStreamParams}},
        {LOGGED(IMAGE_EVENT_CHG), "EventImageChange",
            {60003, kAny, {{"hue", 0}, {"saturation", 4}, {"contrast", 8}, {"sharpness", 12}, {"brightness", 16}}}},
        {LOGGED(ALARM_EVENT_CHG), "EventAlarmChange",
            {60012, kAny, {{"isAlarming", 0}, {"alarmType", 4}, {"isEnableLocalAlarmRecod", 8},
                           {"localAlarmRecordSecs", 12}}}, rememberAlarm},
        {LOGGED(PWRFREQ_EVENT_CHG), "EventPWRFREQChange", {60011, 4, {{"pwrfreq", 0}}}},
        {LOGGED(STREAMTYPE_EVENT_CHG), "EventStreamTypeChange", {60009, 4, {{"streamType", 0}}}},
        {LOGGED(SUBSTREAMTYPE_EVENT_CHG), "EventSubStreamTypeChange", {60013, kAny, {{"streamType", 0}}}},
        {LOGGED(SUBSTREAMPARAM_EVENT_CHG), "EventSubStreamParamChange", {60014, 88, kStreamParams}},
        {CONNECT_ERR_EVENT, nullptr, "EventConnectErr", {60000, kAny, {}, kVersionAsText}},
        {RECONNECT_EVENT, nullptr, "EventReconnect",
            {60024, 16, {{"result", 0}, {"usrPrivilege", 4}, {"state", 8}, {"isOnline", 12}}, kVersionAsText},
            logReconnect, admitHeldDevice},
        {LOGGED(PC_AUDIO_ALARM_EVENT_CHG), "EventPCSoundAlarmChange",
            {0, kAny, {{"isEnablePCAudioAlaram", 2, Byte}, {"reserve", 4, Byte}}}},

        {LOGGED(RECORD_ACHIEVE_FILE_MAXSIZE), "EventRecordFileMaxSize", {}, restartRecording},
        {LOGGED(RECORD_NO_ENOUGE_SPACE), "EventNotEnoughSpace", {60020}},
        {LOGGED(RECORD_RESOLUTION_CHANGE), "EventSolutionChange", {}, restartRecording},
        {LOGGED(RECORD_FILE_PATH_NOEXIST)},
        {LOGGED(RECORD_WRITE_ERROR), nullptr, {}, abortRecording},

        {AUDIO_VOLUME_EVENT_CHG, nullptr, "EventAudioVolumeChange", {60025, kAny, {{"isMute", 0}, {"volume", 4}}}},
        {LOGGED(CGI_ONLINE_UPGRADE_STATE)},
        {LOGGED(FTP_STATE_CHG), "EventFtpStateChange", {60023, kAny, {{"result", 0, Byte}}}},
        {LOGGED(GET_ALL_PRODUCT_INFO), "EventGetALLProductInfo",
            {60015, kAny, {{"model", 0}, {"modelName", 4, Text, 33}, {"productAllVersion", 37}, {"ambarellaFlag", 41}}},
            rememberModel},
        {LOGGED(VIDEO_EPT_STATE_CHG), "EventVideoEPTStateChange", {60010, 4, {{"eptState", 0}}}},
        {LOGGED(IMPORT_CFG_RESULT), "EventImportConfig", {60022, kAny, {{"result", 0}}}},

        {LOGGED(INIT_INFO_FIN), nullptr, {}, repeatInitInfo},

        {LOGGED(HDR_CHANGE), "EventHdrChange", {60016, kAny, {{"state", 0}}}},
        {LOGGED(WDR_CHANGE), "EventWdrChange", {60017, kAny, {{"state", 0}}}},
        {LOGGED(NAA_PARAM_CHANGE), "EventNAAChange", {60018, 4, {{"autoAdjust", 0}}}},
        {LOGGED(GUARD_POSITION_CHG), "EventGuardPositionChange", {60019, 32, {{"name", 0, Text, 32}}}},
        {LOGGED(COMPRESSOR_CHG), "EventCompressorChange", {60026, kAny, {{"compressor", 0}}}},
    };
#undef LOGGED
    // clang-format on
    return kRows;
}

void CCoreWorker::EventThreadWork()
{
    QIVEVET_DATA event{};
    for (;;) {
        // Taken before the queue is read, so that a message posted afterwards ends the waits below.
        const auto [device, changed] = m_device.Watch();
        if (tagEVTMSG message; m_eventThread.PeekMsg(message) && message.id == kEventQuit)
            break;

        while (!changed.stop_requested() && QivSdk::WaitForEvent(device, changed)) {
            std::lock_guard gate(m_loginGate);
            if (QivSdk_GetEvent(device, &event) == QIVCMDRET_OK)
                Dispatch(event);
        }
        Qiv::PauseUntil(changed, Qiv::kNever);
    }
    CORE_LOG("event thread quit");
}

void CCoreWorker::Dispatch(const QIVEVET_DATA& event)
{
    const auto row = std::ranges::find(Events(), event.id, &EventRow::id);
    if (row == Events().end())
        return;
    // While the device is withheld no session has been up, so none was lost: a try merely met a host that hung up.
    if (event.id == CONNECT_ERR_EVENT && m_device.IsWithheld())
        return;
    // A try's session describes the camera before the try is reported, and the page must not hear of a camera that its
    // commands cannot reach yet: its events wait for the admission, which sends 50008 and 50009 first, as a login of
    // the page's own does. Each keeps its place of last arrival, as in the SDK's queue.
    if (event.id != RECONNECT_EVENT && m_device.IsWithheld()) {
        std::erase_if(m_heldEvents, [&](const QIVEVET_DATA& held) { return held.id == event.id; });
        m_heldEvents.push_back(event);
        return;
    }
    if (row->logText)
        Qiv::LogStep(__LINE__, "EventThreadWork", "%s", row->logText);

    auto message = Qiv::MakeEventMessage(row->layout, event);
    if (!message)
        return LogWrongLength(event, row->handler, row->layout.length);
    if (row->handler)
        Qiv::LogStep(__LINE__, row->handler, "%s%s", row->handler, Describe(*message, row->layout).c_str());
    if (row->action)
        row->action(*this, *message);
    if (row->layout.msgid != 0)
        m_page.Send(*message);
    if (row->then)
        row->then(*this, *message);
}
