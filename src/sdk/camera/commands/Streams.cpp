// Opening and closing live video, audio, talk and playback.
#include "sdk/camera/commands/CApiImplTarvel.h"

#include "sdk/camera/protocol/CTarvelProtocol.h"
#include "sdk/camera/protocol/Wire.h"

namespace QivSdk {

using namespace Protocol;

// QIVCMDRET_OK when an answer came, whatever it says.
int CApiImplTarvel::RequestMedia(const RequestKind& kind, int timeout, const Sender& send, MediaAnswer& answer)
{
    const char* name = kind.name.substr(std::string_view("API_").size()).data(); // the tail of a literal
    CRequest request(m_coreMgr[kMediaChannel], timeout);
    if (const int result = Reserve(request, kind, name))
        return result;
    if (const int result = SendMedia([&](Tarvel& protocol) { return LogIfFailed(send(protocol), name); }))
        return result;
    if (const int result = AwaitSessionReply(request))
        return result;
    answer = Qiv::CByteReader(Qiv::AsBytes(request.Reply())).Record<MediaAnswer>();
    return QIVCMDRET_OK;
}

// The same, giving the answer's result.
int CApiImplTarvel::RequestMedia(const RequestKind& kind, int timeout, const Sender& send)
{
    MediaAnswer answer{};
    const int result = RequestMedia(kind, timeout, send, answer);
    return result != QIVCMDRET_OK ? result : answer.result;
}

int CApiImplTarvel::SendMedia(const Sender& send)
{
    const auto protocol = GetProtocol();
    if (!protocol)
        return QIVCMDRET_NO_ADAPTER;
    std::lock_guard lock(m_streamMutex);
    return send(*protocol);
}

int CApiImplTarvel::OpenVideo(QIVSTREAM_TYPE stream, int* videoFormat, int timeout)
{
    return RequestVideo(stream, false, videoFormat, timeout);
}

int CApiImplTarvel::RequestVideo(QIVSTREAM_TYPE stream, bool isReopen, int* videoFormat, int timeout)
{
    bool wasSent = false;
    const auto send = [&](Tarvel& protocol) {
        const int result = isReopen && !m_bVideoOpen ? QIVCMDRET_CANCELLED : protocol.OpenVideo(stream);
        wasSent = result == QIVCMDRET_OK;
        m_bVideoOpen = m_bVideoOpen || wasSent;
        return result;
    };
    MediaAnswer answer{};
    if (const int result = RequestMedia(kOpenVideoRequest, timeout, send, answer)) {
        if (wasSent) // so that a late acceptance leaves no stream running
            SendMedia([stream](Tarvel& protocol) { return protocol.CloseVideo(stream); });
        return result;
    }
    m_iVideoStreamType = stream;
    if (videoFormat)
        *videoFormat = answer.value;
    return answer.result;
}

int CApiImplTarvel::CloseVideo(int /*timeout*/)
{
    return SendMedia([this](Tarvel& protocol) {
        m_bVideoOpen = false;
        return protocol.CloseVideo(m_iVideoStreamType);
    });
}

int CApiImplTarvel::OpenAudio(QIVSTREAM_TYPE stream, int timeout)
{
    const auto send = [&](Tarvel& protocol) {
        const int result = protocol.OpenAudio(stream);
        m_bAudioOpen = m_bAudioOpen || result == QIVCMDRET_OK;
        return result;
    };
    MediaAnswer answer{};
    if (const int result = RequestMedia(kOpenAudioRequest, timeout, send, answer))
        return result;
    m_iAudioStreamType = stream;
    return answer.result;
}

int CApiImplTarvel::CloseAudio(int /*timeout*/)
{
    return SendMedia([this](Tarvel& protocol) {
        m_bAudioOpen = false;
        return protocol.CloseAudio(m_iAudioStreamType);
    });
}

int CApiImplTarvel::OpenTalk(int timeout)
{
    const int result = RequestMedia(kOpenTalkRequest, timeout, &Tarvel::OpenTalk);
    if (result == QIVCMDRET_OK)
        m_bTalkOpen = true;
    return result;
}

int CApiImplTarvel::CloseTalk(int timeout)
{
    m_bTalkOpen = false;
    return RequestMedia(kCloseTalkRequest, timeout, &Tarvel::CloseTalk);
}

int CApiImplTarvel::SendTalkData(const char* data, int length)
{
    const auto protocol = GetProtocol();
    if (!protocol || !data || !m_bTalkOpen)
        return QIVCMDRET_NO_ADAPTER;
    if (length <= 0 || static_cast<size_t>(length) > H264::kMaxTalkBlock)
        return QIVCMDRET_ARGS_ERROR;
    return protocol->SendTalkData(Qiv::AsBytes(data, static_cast<size_t>(length)));
}

void CApiImplTarvel::ReopenStreams(int timeoutEach)
{
    if (m_bVideoOpen)
        RequestVideo(m_iVideoStreamType, true, nullptr, timeoutEach);
    if (m_bAudioOpen) {
        RequestMedia(kOpenAudioRequest, timeoutEach, [this](Tarvel& protocol) {
            return m_bAudioOpen ? protocol.OpenAudio(m_iAudioStreamType) : QIVCMDRET_CANCELLED;
        });
    }
    if (m_bTalkOpen) {
        RequestMedia(kOpenTalkRequest, timeoutEach,
                     [this](Tarvel& protocol) { return m_bTalkOpen ? protocol.OpenTalk() : QIVCMDRET_CANCELLED; });
    }
}

int CApiImplTarvel::OpenPBVideo(int pathKind, const char* fileName, int* seconds, int timeout)
{
    if (!fileName)
        return QIVCMDRET_ARGS_ERROR;
    int sendResult = QIVCMDRET_NOT_SENT;
    const auto send = [&](Tarvel& protocol) { return sendResult = protocol.OpenPBVideo(pathKind, fileName); };
    MediaAnswer answer{};
    if (const int result = RequestMedia(kOpenPBVideoRequest, timeout, send, answer)) {
        if (sendResult == QIVCMDRET_OK)
            QIV_LOG_INFO("OpenPBVideo cann't get result\n");
        return result;
    }
    if (seconds)
        *seconds = answer.value;
    return answer.result;
}

int CApiImplTarvel::SeekPBVideo(unsigned position, int timeout)
{
    return RequestMedia(kSeekPBVideoRequest, timeout,
                        [position](Tarvel& protocol) { return protocol.SeekPBVideo(position); });
}

int CApiImplTarvel::PausePBVideo(int /*timeout*/)
{
    return SendMedia([this](Tarvel& protocol) {
        const int result = protocol.PausePBVideo();
        if (result == QIVCMDRET_OK)
            m_bVideoOpen = m_bAudioOpen = false;
        return result;
    });
}

int CApiImplTarvel::ResumePBVideo(int /*timeout*/)
{
    return SendMedia([this](Tarvel& protocol) {
        const int result = protocol.ResumePBVideo();
        if (result == QIVCMDRET_OK)
            m_bVideoOpen = m_bAudioOpen = true;
        return result;
    });
}

int CApiImplTarvel::ClosePBVideo(int /*timeout*/)
{
    return SendMedia([this](Tarvel& protocol) {
        m_bVideoOpen = m_bAudioOpen = false;
        return protocol.ClosePBVideo();
    });
}

} // namespace QivSdk
