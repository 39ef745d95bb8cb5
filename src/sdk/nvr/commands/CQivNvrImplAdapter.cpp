#include "sdk/nvr/commands/CQivNvrImplAdapter.h"

#include "base/CQivLog.h"
#include "base/File.h"
#include "base/Text.h"

namespace QivSdk {
namespace {

using namespace Protocol;

constexpr Ticks kRetryPause{4};

// What a login returns that only watches another. Nothing while that one is undecided.
std::optional<int> WatchedLoginResult(QIVNVR_STATE state)
{
    switch (state) {
    case QIVNVR_STATE_ONLINE:
        return QIVCMDRET_OK;
    case QIVNVR_STATE_FAILED:
        return QIVCMDRET_DEV_REFUSED_11;
    case QIVNVR_STATE_REFUSED_7:
        return QIVCMDRET_DEV_REFUSED_2;
    case QIVNVR_STATE_REFUSED_8:
        return QIVCMDRET_DEV_REFUSED_3;
    default:
        return std::nullopt;
    }
}

} // namespace

INvrAdapter* CNvrAdapterFactory::CreateAdapter(QIVDEV_TYPE type)
{
    return type == kNvrDeviceType ? new CQivNvrImplAdapter : nullptr;
}

int CQivNvrImplAdapter::Login(int* applicationWord, int* channelCount, int timeout)
{
    if (!m_bLoginStarted.exchange(true)) {
        QIV_LOG_INFO("Login work!!!");
        return m_nvr.Login(applicationWord, channelCount, timeout);
    }

    QIV_LOG_INFO("CheckHandle login");
    std::optional<int> result;
    const int waitResult = m_nvr.WaitUntil(timeout, [&] {
        result = WatchedLoginResult(m_nvr.GetHandleState(applicationWord, channelCount));
        return result.has_value();
    });
    return result.value_or(waitResult);
}

int CQivNvrImplAdapter::Logout()
{
    m_bLoginStarted = false;
    return m_nvr.Logout();
}

int CQivNvrImplAdapter::GetChannelsFromLoginResult(int timeout)
{
    int channels = 0;
    m_nvr.WaitUntil(timeout, [&] {
        m_nvr.GetHandleState(nullptr, &channels);
        return channels > 0;
    });
    return channels;
}

int CQivNvrImplAdapter::OpenVideo(int channelMask, QIVSTREAM_TYPE stream, QIVNVR_VIDEOMODE mode,
                                  QIVNVR_REDECPQMODE pqMode, QIVNVR_REDECMODE redecMode, int redecValue, int timeout)
{
    return m_nvr.OpenVideo(channelMask, {stream, mode == QIVNVR_VIDEOMODE_REDEC, pqMode, redecMode, redecValue},
                           timeout);
}

int CQivNvrImplAdapter::RetryWhileNotReady(int timeout, const std::function<int()>& attempt)
{
    const Qiv::Deadline deadline = Qiv::After(Ticks(static_cast<uint32_t>(timeout)));
    if (timeout == 0)
        return QIVCMDRET_NOT_SENT;
    do {
        if (const int result = attempt(); result != QIVCMDRET_NO_ADAPTER)
            return result;
        if (!Qiv::PauseUntil(m_nvr.CancelToken(), Qiv::After(kRetryPause)))
            return QIVCMDRET_CANCELLED;
    } while (Qiv::Clock::now() < deadline);
    return QIVCMDRET_NOT_SENT;
}

int CQivNvrImplAdapter::OpenPlayBack(int channelMask, unsigned first, unsigned second, unsigned third,
                                     QIVNVR_VIDEOMODE mode, int timeout)
{
    const NvrPlaybackRequest request{channelMask, {first, second, third}, mode};
    return RetryWhileNotReady(timeout, [&] { return m_nvr.OpenPlayBack(request, timeout); });
}

int CQivNvrImplAdapter::OpenPlayBackByMac(int channelMask, unsigned first, unsigned second, unsigned third,
                                          QIVNVR_VIDEOMODE mode, const char* mac, const char* text, int timeout)
{
    const NvrPlaybackRequest request{
        channelMask, {first, second, third}, mode, std::string(Qiv::TextOf(mac)), std::string(Qiv::TextOf(text))};
    return RetryWhileNotReady(timeout, [&] { return m_nvr.OpenPlayBackByMac(request, timeout); });
}

int CQivNvrImplAdapter::PlayBackCmd(QIVNVR_PBCMD command, int first, int second)
{
    if (!IsPlaybackCommand(command))
        return QIVCMDRET_ARGS_ERROR;
    const auto type = static_cast<NVR::NVR_CONTROL_MSG_TYPE>(NVR::CONTROL_MSG_PLAY_COMMAND + int{command});
    return m_nvr.PlayBackCmd(type, first, second);
}

int CQivNvrImplAdapter::FileUpgrade(const char* path, int kind, int value)
{
    const auto file = path ? Qiv::OpenInputFile(path) : std::nullopt;
    if (!file || file->size > INT32_MAX)
        return QIVCMDRET_FAILED;

    NVR::tagFileCommit commit{.kind = kind, .totalSize = static_cast<int32_t>(file->size), .value = value};
    return m_nvr.SendFile(commit, [&](NVR::tagFileCommit& chunk) {
        if (m_nvr.CancelToken().stop_requested())
            return QIVCMDRET_CANCELLED;
        chunk.length = std::min<int32_t>(chunk.totalSize - chunk.offset, sizeof chunk.chunk);
        return Qiv::ReadAt(file->fd.Get(), chunk.offset, chunk.chunk, chunk.length) ? QIVCMDRET_OK : QIVCMDRET_FAILED;
    });
}

} // namespace QivSdk
