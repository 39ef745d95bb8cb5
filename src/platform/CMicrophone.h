#pragma once

#include "base/Bytes.h"
#include "base/CThread.h"

#include <functional>
#include <memory>

struct _snd_pcm;

namespace Qiv {

// A running capture of signed 16-bit little-endian PCM from the default microphone. Destroying it stops it, and
// the consumer is not called afterwards.
class CMicrophone {
public:
    // Called on the capture's own thread, with whatever amount has come.
    using Consumer = std::function<void(ByteView pcm)>;

    // Null when the microphone cannot be opened.
    static std::unique_ptr<CMicrophone> Open(unsigned sampleRate, unsigned channels, Consumer consumer);

private:
    CMicrophone() = default;
    void Capture(const Consumer& consumer, const std::stop_token& stop) const;

    std::unique_ptr<_snd_pcm, int (*)(_snd_pcm*)> m_pcm{nullptr, nullptr};
    QivSdk::CThread m_thread;
};

} // namespace Qiv
