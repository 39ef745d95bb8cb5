#pragma once

#include "base/Bytes.h"
#include "base/Clock.h"

#include <memory>
#include <mutex>

namespace Qiv {
class CMicrophone;
}

// Signed 16-bit little-endian PCM.
struct AudioStreamBasicDescription {
    unsigned sampleRate = 0;
    unsigned channels = 0;
};

using AudioTimeStamp = Qiv::Clock::time_point;

// The process's one microphone capture, delivered in blocks of a fixed size. Safe from any thread but its own.
class QKInputAudio {
public:
    // Runs on the capture's thread. `index` counts the blocks from 1, and `time` is when the block's first part came.
    using Callback = void (*)(const void* data, int size, int index, const AudioTimeStamp* time, void* user);

    static QKInputAudio& shareInstance();

    // What cameras take: 8 kHz mono.
    static AudioStreamBasicDescription initparaAudioStreamBasicDescription() { return {8000, 1}; }

    // Starts a capture in place of any that runs. False when the microphone cannot be opened.
    bool InitAudio(const AudioStreamBasicDescription& format, size_t blockSize, Callback callback, void* user);

    // Once it returns, the callback is not called again.
    void ReleaseAudio();

    bool IsInit() const;

private:
    QKInputAudio();
    ~QKInputAudio();

    void OnInput(Qiv::ByteView pcm);

    // The capture's thread has these to itself while it runs.
    Qiv::Bytes _buf;
    AudioTimeStamp _time;
    size_t _length = 0;
    int _index = 0;
    Callback _audio_cb = nullptr;
    void* _userdata = nullptr;

    mutable std::mutex m_mutex;
    std::unique_ptr<Qiv::CMicrophone> _queue;
};
