#include "platform/QKInputAudio.h"

#include "platform/CMicrophone.h"

QKInputAudio::QKInputAudio() = default;
QKInputAudio::~QKInputAudio() = default;

QKInputAudio& QKInputAudio::shareInstance()
{
    static QKInputAudio instance;
    return instance;
}

bool QKInputAudio::InitAudio(const AudioStreamBasicDescription& format, size_t blockSize, Callback callback, void* user)
{
    std::lock_guard lock(m_mutex);
    _queue.reset();
    _buf.clear();
    _length = blockSize;
    _index = 0;
    _audio_cb = callback;
    _userdata = user;
    if (blockSize > 0)
        _queue =
            Qiv::CMicrophone::Open(format.sampleRate, format.channels, [this](Qiv::ByteView pcm) { OnInput(pcm); });
    return _queue != nullptr;
}

void QKInputAudio::ReleaseAudio()
{
    std::lock_guard lock(m_mutex);
    _queue.reset();
}

bool QKInputAudio::IsInit() const
{
    std::lock_guard lock(m_mutex);
    return _queue != nullptr;
}

void QKInputAudio::OnInput(Qiv::ByteView pcm)
{
    while (!pcm.empty()) {
        if (_buf.empty())
            _time = Qiv::Clock::now();
        const Qiv::ByteView part = pcm.first(std::min(pcm.size(), _length - _buf.size()));
        _buf.insert(_buf.end(), part.begin(), part.end());
        pcm = pcm.subspan(part.size());

        if (_buf.size() == _length) {
            if (_audio_cb)
                _audio_cb(_buf.data(), static_cast<int>(_length), ++_index, &_time, _userdata);
            _buf.clear();
        }
    }
}
