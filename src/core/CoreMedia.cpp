// The commands for video, audio, talk and recording.
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "platform/QKInputAudio.h"

using Qiv::Response;

namespace {

constexpr int kRetryLogoutTimeout = 1000;
constexpr int kRetryLoginTimeout = 3000;
constexpr int kOpenTalk = 1;
constexpr size_t kTalkBlockSize = 960; // 60 ms

// A camera that has forgotten the session refuses without a reason, and gets one new login.
int OpenVideo(QIVHANDLE device, int streamType, int timeout)
{
    int result = QivSdk_OpenVideo(device, streamType, timeout);
    if (result != QIVCMDRET_UNKNOWN)
        return result;

    QivSdk_Logout(device, kRetryLogoutTimeout);
    int privilege = 0;
    result = QivSdk_Login(device, &privilege, kRetryLoginTimeout);
    return result == QIVCMDRET_OK ? QivSdk_OpenVideo(device, streamType, timeout) : result;
}

} // namespace

void CCoreWorker::DoCmdOpenVideo(const tagCTRLMSG& command)
{
    const int streamType = command.arguments.Int("streamType");
    const int timeout = command.arguments.Int("timeout");
    CORE_LOG("open video begin type=%d", streamType);
    const int result = OpenVideo(m_device.Handle(), streamType, timeout);
    CORE_LOG("open video end rst=%d", result);

    m_page.Reply(Response::CmdOpenVideo, {{"result", result}, {"recordState", RecordState(0)}});
    if (result != QIVCMDRET_OK)
        return;

    m_session.Update([](Qiv::Session& session) { session.videoOpen = true; });
    ResponseMsgAfterOpenVideoSuccess();
    TellPump(m_videoThread, CW_BUSY);
    if (m_session.Get().hasAudio)
        OpenAudio(streamType, timeout);
}

void CCoreWorker::ResponseMsgAfterOpenVideoSuccess() const
{
    const Qiv::Session session = m_session.Get();
    I_Sock* connection = m_page.Connection();
    const bool entitled = connection == session.suppliedBy;
    Qiv::CPageLink::ReplyTo(connection, Response::MsgAfterOpenVideoSuccess,
                            {
                                {"channel", 0},
                                {"devName", "DevName not implement"},
                                {"privilege", session.privilege},
                                {"enableTalk", m_bEnableTalk ? 1 : 0},
                                {"enableAudio", m_bEnableAudio ? 1 : 0},
                                {"modelName", session.modelName},
                                {"ip", session.ip},
                                {"webPort", session.webPort},
                                {"usr", entitled ? session.usr : ""},
                                {"pwd", entitled ? session.pwd : ""},
                                {"productAllInfo", session.productInfo},
                            });
}

void CCoreWorker::DoCmdCloseVideo(const tagCTRLMSG& command)
{
    const int timeout = command.arguments.Int("timeout");
    CORE_LOG("close video begin");
    const int result = QivSdk_CloseVideo(m_device.Handle(), timeout);
    CORE_LOG("close video end rst=%d", result);

    CloseAudio(timeout);
    if (result == QIVCMDRET_OK) {
        m_session.Update([](Qiv::Session& session) { session.videoOpen = false; });
        m_spare.bVideoDataThreadRun = m_spare.bServiceCheckRun = false;
        TellPump(m_videoThread, CW_IDLE);
    }
    StopService(kRtmpService | kLiveService);
    m_page.Reply(Response::CmdCloseVideo, {{"result", result}});
}

// Audio follows video, so this command has nothing to do.
void CCoreWorker::DoCmdAudio(const tagCTRLMSG&)
{
    CORE_LOG("DoCmdAudio");
}

void CCoreWorker::OpenAudio(int streamType, int timeout)
{
    if (QivSdk_OpenAudio(m_device.Handle(), streamType, timeout) != QIVCMDRET_OK) {
        CORE_LOG("open audio failure");
        return;
    }
    CORE_LOG("open audio success");
    m_bEnableAudio = true;
    TellPump(m_audioThread, CW_BUSY);
}

void CCoreWorker::CloseAudio(int timeout)
{
    QivSdk_CloseAudio(m_device.Handle(), timeout);
    m_bEnableAudio = false;
    m_spare.bAudioDataThreadRun = false;
    TellPump(m_audioThread, CW_IDLE);
}

void CCoreWorker::DoCmdTalk(const tagCTRLMSG& command)
{
    const int operation = command.arguments.Int("operation");
    const int timeout = command.arguments.Int("timeout");
    const int result = operation == kOpenTalk ? OpenTalk(timeout) : CloseTalk(timeout);
    CORE_LOG("DoCmdTalk ret=%d operation=%d m_bEnableTalk=%d", result, operation, m_bEnableTalk);
    m_page.Reply(Response::CmdTalk, {{"result", result}, {"operation", operation}});
}

// The microphone comes first, so that the camera's channel is never opened in vain.
int CCoreWorker::OpenTalk(int timeout)
{
    const auto input_audio_callback = [](const void* data, int size, int, const AudioTimeStamp*, void* worker) {
        static_cast<CCoreWorker*>(worker)->SendTalk(static_cast<const char*>(data), size);
    };
    QKInputAudio& capture = QKInputAudio::shareInstance();
    if (!capture.InitAudio(QKInputAudio::initparaAudioStreamBasicDescription(), kTalkBlockSize, input_audio_callback,
                           this)) {
        if (m_bEnableTalk)
            CloseTalk(timeout);
        return QIVCMDRET_FAILED;
    }

    const int result = QivSdk_OpenTalk(m_device.Handle(), timeout);
    if (result == QIVCMDRET_OK)
        m_bEnableTalk = true;
    else
        capture.ReleaseAudio();
    return result;
}

int CCoreWorker::CloseTalk(int timeout)
{
    QKInputAudio::shareInstance().ReleaseAudio();
    const int result = QivSdk_CloseTalk(m_device.Handle(), timeout);
    if (result == QIVCMDRET_OK)
        m_bEnableTalk = false;
    return result;
}

void CCoreWorker::SendTalk(const char* data, int size) const
{
    CORE_LOG("SendTalk size=%d", size);
    const int result = QivSdk_SendTalkData(m_device.Handle(), data, size);
    CORE_LOG("SendTalk ret=%d", result);
}

void CCoreWorker::DoCmdRecord(const tagCTRLMSG& command)
{
    CORE_LOG("DoCmdRecord");
    m_recording.Command(command.arguments.Int("operation"), command.arguments.Int("type"));
}
