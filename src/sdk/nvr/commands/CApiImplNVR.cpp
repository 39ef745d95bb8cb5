// The session, live video, talk and playback. The queries are in NvrQueries.cpp.
#include "sdk/nvr/commands/CApiImplNVR.h"

#include "base/CByteReader.h"
#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/nvr/protocol/CNvrFactory.h"

#include <algorithm>
#include <list>

namespace QivSdk {
namespace {

using namespace Protocol;
using Expected = CNvrReplies::CExpected;

struct LoginOutcome {
    int32_t code; // the recorder's
    int result;
    QIVNVR_STATE state;
};

constexpr LoginOutcome kLoginOutcomes[] = {
    {0, QIVCMDRET_OK, QIVNVR_STATE_ONLINE},
    {-2, QIVCMDRET_DEV_REFUSED_3, QIVNVR_STATE_REFUSED_8},
    {-3, QIVCMDRET_DEV_REFUSED_13, QIVNVR_STATE_REFUSED_7},
    {-4, QIVCMDRET_DEV_REFUSED_15, QIVNVR_STATE_REFUSED_7},
    {-5, QIVCMDRET_DEV_REFUSED_11, QIVNVR_STATE_REFUSED_9},
    {-7, QIVCMDRET_DEV_REFUSED_16, QIVNVR_STATE_FAILED},
    {-8, QIVCMDRET_DEV_REFUSED_17, QIVNVR_STATE_REFUSED_10},
};

LoginOutcome OutcomeOf(const NVR::tagLoginResp& login)
{
    const auto* found = std::ranges::find(kLoginOutcomes, int32_t{login.result}, &LoginOutcome::code);
    return found != std::end(kLoginOutcomes) ? *found
                                             : LoginOutcome{login.result, QIVCMDRET_UNKNOWN, QIVNVR_STATE_FAILED};
}

void ReportLogin(const NVR::tagLoginResp& login, int* applicationWord, int* channelCount)
{
    if (applicationWord)
        *applicationWord = login.applicationWord;
    if (channelCount)
        *channelCount = login.channelCount;
}

Qiv::Deadline DeadlineOf(int timeout)
{
    return CTick::DeadlineAfter(static_cast<uint32_t>(timeout));
}

std::optional<uint8_t> SeqOf(const Expected& expected)
{
    return expected.HasSeq() ? std::optional(expected.Seq()) : std::nullopt;
}

int TalkResult(const char* action, Qiv::ByteView reply)
{
    const int response = NVR::WordAt(reply, sizeof(int32_t));
    QIV_LOG_INFO("%s talk resp=%d channel=%d", action, response, NVR::WordAt(reply, 0));
    return response == 0 ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

} // namespace

void CApiImplNVR::SetUsrInfo(const NvrAccess& access, const NvrMediaCallbacks& callbacks)
{
    Release();
    m_usrInfo.Update([&](tagUsrInfo& usr) {
        usr = {};
        Qiv::CopyText(usr.ddns, Qiv::TextOf(access.ddnsHost));
        Qiv::CopyText(usr.url, Qiv::TextOf(access.host));
        Qiv::CopyText(usr.ip, Qiv::TextOf(access.host));
        Qiv::CopyText(usr.uid, Qiv::TextOf(access.uid));
        Qiv::CopyText(usr.usr, Qiv::TextOf(access.user));
        Qiv::CopyText(usr.pwd, Qiv::TextOf(access.password));
        Qiv::CopyText(usr.mac, Qiv::TextOf(access.mac));
        usr.webPort = usr.mediaPort = usr.ddnsWebPort = usr.ddnsMediaPort = access.ddnsPort;
        usr.ipWebPort = usr.ipMediaPort = access.port;
    });
    m_pProtocol.reset(CNvrFactory::CreateProtocolWork(kNvrDeviceType, m_usrInfo, &onNotify, this));
    m_pProtocol->setMeidaPbCallFun(callbacks);
}

int CApiImplNVR::onNotify(uint8_t seq, int type, QIV_BOOL isEvent, Qiv::ByteView data, void* user)
{
    auto& self = *static_cast<CApiImplNVR*>(user);
    if (isEvent)
        return self.onEvent(type, data);
    self.m_replies.Deliver(seq, type, data);
    return 0;
}

int CApiImplNVR::onEvent(int type, Qiv::ByteView data)
{
    m_events.Post(type, data);
    return 0;
}

int CApiImplNVR::GetEvent(QIVNVR_EvetData* record)
{
    if (!record)
        return QIVCMDRET_ARGS_ERROR;
    return m_pProtocol && m_events.Take(*m_pProtocol, *record) ? QIVCMDRET_OK : QIVCMDRET_FAILED;
}

// Sends a request under a sequence byte of its own, and returns what `read` makes of the reply.
int CApiImplNVR::Exchange(int timeout, const Send& send, const Read& read)
{
    const Qiv::Deadline deadline = DeadlineOf(timeout);
    Expected reply(m_replies, kNvrReply, false);
    if (const int result = m_pProtocol && reply.HasSeq() ? send(reply.Seq()) : QIVCMDRET_NO_ADAPTER) {
        reply.ReturnSeq();
        return result;
    }
    const int result = reply.waitResult(CancelToken(), deadline);
    return result == QIVCMDRET_OK ? read(reply.Data()) : result;
}

// Nobody waits for the echo, but it must not complete another command. A request that did not go out gives its byte
// back, and one that finds no byte free does not go out.
int CApiImplNVR::SendUnanswered(const Send& send)
{
    Expected echo(m_replies, kNvrReply, false);
    const int result = m_pProtocol && echo.HasSeq() ? send(echo.Seq()) : QIVCMDRET_NO_ADAPTER;
    if (result != QIVCMDRET_OK)
        echo.ReturnSeq();
    return result;
}

int CApiImplNVR::WaitUntil(int timeout, const std::function<bool()>& ready)
{
    if (!m_pProtocol)
        return QIVCMDRET_NO_ADAPTER;
    if (m_pProtocol->WaitUntil(CancelToken(), DeadlineOf(timeout), ready))
        return QIVCMDRET_OK;
    return m_bCancel.stop_requested() ? QIVCMDRET_CANCELLED : QIVCMDRET_NOT_SENT;
}

int CApiImplNVR::Login(int* applicationWord, int* channelCount, int timeout)
{
    if (!m_pProtocol)
        return QIVCMDRET_NO_ADAPTER;
    const Qiv::Deadline deadline = DeadlineOf(timeout);
    Expected reply(m_replies, NVR::kSessionKeyByte, kNvrReply);
    m_pProtocol->StartWork();
    if (const int result = reply.waitResult(CancelToken(), deadline))
        return result;

    Qiv::CByteReader reader(reply.Data());
    const auto login = reader.Record<NVR::tagLoginResp>();
    if (!reader.Ok())
        return QIVCMDRET_UNKNOWN;
    ReportLogin(login, applicationWord, channelCount);
    if (const int result = OutcomeOf(login).result)
        return result;

    QIV_LOG_INFO("Login Success,then wait for cgi channel OK!");
    return WaitUntil(timeout < 0 ? timeout : timeout / 2,
                     [this] { return m_pProtocol->GetCGIState() == SOCKETCNTST_LOGINED; });
}

int CApiImplNVR::Logout()
{
    if (m_pProtocol)
        m_pProtocol->StopWork();
    return QIVCMDRET_OK;
}

QIVNVR_STATE CApiImplNVR::GetHandleState(int* applicationWord, int* channelCount) const
{
    const int state = m_pProtocol ? m_pProtocol->GetCtrlState() : SOCKETCNTST_NONE;
    if (state == SOCKETCNTST_NONE)
        return QIVNVR_STATE_OFFLINE;
    if (state != SOCKETCNTST_LOGINED && state < SOCKETCNTST_LOGINRET2)
        return QIVNVR_STATE_CONNECTING;

    const NVR::tagLoginResp login = m_pProtocol->getLoginResult();
    if (state == SOCKETCNTST_LOGINED)
        ReportLogin(login, applicationWord, channelCount);
    return OutcomeOf(login).state;
}

int CApiImplNVR::OpenVideo(int channelMask, const NvrLiveRequest& request, int timeout)
{
    QIV_LOG_INFO("OpenVideo channels=%d", channelMask);
    if (!m_pProtocol)
        return QIVCMDRET_FAILED;

    const Qiv::Deadline deadline = DeadlineOf(timeout);
    std::list<Expected> replies;
    for (int channel = 0; channel < kNvrChannels; ++channel) {
        if (HasChannel(channelMask, channel)) {
            replies.emplace_back(m_replies, NVR::LiveKeyByte(channel), kNvrReply);
            m_pProtocol->StartVideo(channel, request);
        }
    }

    int firstFailure = replies.empty() ? QIVCMDRET_NOT_SENT : QIVCMDRET_OK;
    for (Expected& reply : replies) {
        int result = reply.waitResult(CancelToken(), deadline);
        if (result == QIVCMDRET_OK && NVR::WordAt(reply.Data(), 0) != 0)
            result = QIVCMDRET_FAILED;
        if (result == QIVCMDRET_OK)
            QIV_LOG_INFO("OpenVideo success!");
        else if (firstFailure == QIVCMDRET_OK)
            firstFailure = result;
    }
    return firstFailure;
}

int CApiImplNVR::CloseVideo(int channelMask, int timeout)
{
    const Qiv::Deadline deadline = DeadlineOf(timeout);
    int result = QIVCMDRET_OK;
    std::list<Expected> replies;
    for (int channel = 0; m_pProtocol && channel < kNvrChannels; ++channel) {
        if (!HasChannel(channelMask, channel))
            continue;
        const Expected& reply = replies.emplace_back(m_replies, kNvrReply, false);
        if (!reply.HasSeq()) {
            QIV_LOG_ERROR("CloseVideo channel=%d: no sequence byte is free, closed here alone", channel);
            result = QIVCMDRET_NO_ADAPTER;
        }
        if (m_pProtocol->CloseVideo(SeqOf(reply), channel) != QIVCMDRET_OK || !reply.HasSeq())
            replies.pop_back();
    }
    for (Expected& reply : replies)
        reply.waitResult(CancelToken(), deadline);
    return result;
}

int CApiImplNVR::OpenTalk(int channel, int timeout)
{
    return Exchange(
        timeout, [&](uint8_t seq) { return m_pProtocol->OpenTalk(seq, channel); },
        [](Qiv::ByteView reply) { return TalkResult("open", reply); });
}

int CApiImplNVR::CloseTalk(int channel, int timeout)
{
    const int result = Exchange(
        timeout, [&](uint8_t seq) { return m_pProtocol->CloseTalk(seq, channel); },
        [](Qiv::ByteView reply) { return TalkResult("close", reply); });
    std::lock_guard lock(m_talkMutex);
    m_talkEchoes.reset();
    return result;
}

int CApiImplNVR::SendTalkData(const char* data, int length, int channel)
{
    if (!data || length < 0)
        return QIVCMDRET_ARGS_ERROR;
    if (!m_pProtocol)
        return QIVCMDRET_NO_ADAPTER;
    std::lock_guard lock(m_talkMutex);
    if (!m_talkEchoes) {
        m_talkEchoes.emplace(m_replies, kNvrReply, false);
        if (!m_talkEchoes->HasSeq()) {
            m_talkEchoes.reset();
            return QIVCMDRET_NO_ADAPTER;
        }
        m_talkEchoes->AbsorbReplies();
    }
    return m_pProtocol->SendTalkData(m_talkEchoes->Seq(), Qiv::AsBytes(data, length), channel);
}

// The request goes out later and with another byte, so any start of a playback counts.
int CApiImplNVR::AwaitPlayback(int timeout, const std::function<void()>& start)
{
    const Qiv::Deadline deadline = DeadlineOf(timeout);
    Expected started(m_replies, kNvrPlaybackStarted, true);
    if (!m_pProtocol || !started.HasSeq())
        return QIVCMDRET_NO_ADAPTER;
    start();
    return started.waitResult(CancelToken(), deadline);
}

int CApiImplNVR::OpenPlayBack(const NvrPlaybackRequest& request, int timeout)
{
    QIV_LOG_INFO("CApiImplNVR::OpenPlayBack enter channels:%d", request.channels);
    const int result = AwaitPlayback(timeout, [&] { m_pProtocol->StartPBVideo(request); });
    if (result == QIVCMDRET_OK)
        QIV_LOG_INFO("OpenPBVideo success!");
    QIV_LOG_INFO("OpenPBVideo return! ret:%d", result);
    return result;
}

int CApiImplNVR::OpenPlayBackByMac(const NvrPlaybackRequest& request, int timeout)
{
    QIV_LOG_INFO("CApiImplNVR::OpenPlayBackByMAC enter channels:%d", request.channels);
    const int result = AwaitPlayback(timeout, [&] { m_pProtocol->StartPBVideoByMac(request); });
    if (result == QIVCMDRET_OK)
        QIV_LOG_INFO("OpenPBVideoByMac success!");
    QIV_LOG_INFO("OpenPBVideoByMac return! ret:%d", result);
    return result;
}

// Closed whether or not the request can go out, so that no later login opens it again.
int CApiImplNVR::ClosePlayBack()
{
    if (!m_pProtocol)
        return QIVCMDRET_NO_ADAPTER;
    Expected echo(m_replies, kNvrReply, false);
    const int result = m_pProtocol->ClosePlayBack(SeqOf(echo));
    if (!echo.HasSeq()) {
        QIV_LOG_ERROR("ClosePlayBack: no sequence byte is free, closed here alone");
        return QIVCMDRET_NO_ADAPTER;
    }
    if (result != QIVCMDRET_OK)
        echo.ReturnSeq();
    return result;
}

int CApiImplNVR::PlayBackCmd(NVR::NVR_CONTROL_MSG_TYPE type, int first, int second)
{
    return SendUnanswered([&](uint8_t seq) { return m_pProtocol->playBackCmd(seq, type, first, second); });
}

} // namespace QivSdk
