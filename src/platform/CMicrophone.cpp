#include "platform/CMicrophone.h"

#include "base/Poll.h"
#include "platform/SystemLog.h"

#include <alsa/asoundlib.h>

namespace Qiv {
namespace {

constexpr unsigned kBufferMicroseconds = 80'000; // ALSA wakes us four times a buffer
constexpr snd_pcm_uframes_t kFramesPerRead = 160;

// False on a stop or a failure.
bool WaitForSamples(snd_pcm_t* pcm, const std::stop_token& stop)
{
    std::vector<pollfd> fds(std::max(snd_pcm_poll_descriptors_count(pcm), 0));
    snd_pcm_poll_descriptors(pcm, fds.data(), fds.size());
    unsigned short events = 0;
    // A plug-in clears its descriptor only when it is asked what the events mean.
    return Poll(fds, stop) == PollResult::Ready &&
           snd_pcm_poll_descriptors_revents(pcm, fds.data(), fds.size(), &events) >= 0;
}

} // namespace

std::unique_ptr<CMicrophone> CMicrophone::Open(unsigned sampleRate, unsigned channels, Consumer consumer)
{
    std::unique_ptr<CMicrophone> microphone(new CMicrophone);
    snd_pcm_t* pcm = nullptr;
    int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (error >= 0) {
        microphone->m_pcm = {pcm, snd_pcm_close};
        error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, sampleRate, 1,
                                   kBufferMicroseconds);
    }
    if (error >= 0)
        error = snd_pcm_start(pcm);
    if (error < 0) {
        SystemLog(Severity::Error, "cannot open the microphone: %s", snd_strerror(error));
        return nullptr;
    }

    const auto capture = [self = microphone.get(), consume = std::move(consumer)](const std::stop_token& stop) {
        self->Capture(consume, stop);
    };
    return microphone->m_thread.Start("microphone", capture) ? std::move(microphone) : nullptr;
}

void CMicrophone::Capture(const Consumer& consumer, const std::stop_token& stop) const
{
    snd_pcm_t* pcm = m_pcm.get();
    Bytes buffer(snd_pcm_frames_to_bytes(pcm, kFramesPerRead));
    while (!stop.stop_requested()) {
        const snd_pcm_sframes_t frames = snd_pcm_readi(pcm, buffer.data(), kFramesPerRead);
        if (frames > 0) {
            consumer(ByteView(buffer).first(snd_pcm_frames_to_bytes(pcm, frames)));
        } else if (frames == 0 || frames == -EAGAIN) {
            if (!WaitForSamples(pcm, stop))
                return;
        } else if (snd_pcm_recover(pcm, static_cast<int>(frames), 1) < 0) {
            return SystemLog(Severity::Error, "the microphone failed: %s", snd_strerror(static_cast<int>(frames)));
        } else {
            snd_pcm_start(pcm); // An overrun leaves it stopped.
        }
    }
}

} // namespace Qiv
