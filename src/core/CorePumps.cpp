// The two threads that switch the camera's records through to the live stream server. The records themselves go on
// from the SDK's thread that received them, so a frame wakes no thread of the core on its way to the players.
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "live/CLiveCenter.h"

void CCoreWorker::TellPump(Pump& pump, uint32_t id)
{
    pump.PostMsg({id});
    m_device.Interrupt();
}

void CCoreWorker::VideoThreadWork()
{
    CORE_LOG("CCoreWorker::VideoThreadWork()\n");
    RunPump(m_videoThread, "VideoThread", QivSdk::SetLiveVideoSink);
}

void CCoreWorker::AudioThreadWork()
{
    CORE_LOG("CCoreWorker::AudioThreadWork()\n");
    RunPump(m_audioThread, "AudioThread", QivSdk::SetLiveAudioSink);
}

void CCoreWorker::RunPump(Pump& pump, const std::string& name, SetSink setSink)
{
    const QivSdk::MediaSink sink = [this](const QIVDEC_DATA& header, Qiv::ByteView data) {
        if (m_pLive)
            m_pLive->PutMedia(header, data);
    };
    bool pumping = false;
    QIVHANDLE fed = 0; // the device whose records go to the sink
    const auto feed = [&](QIVHANDLE device) {
        if (fed != 0)
            setSink(fed, nullptr);
        fed = device != 0 && setSink(device, sink) ? device : 0;
    };

    for (;;) {
        // Taken before the queue is read, so that a message posted afterwards ends the wait below.
        const auto [device, changed] = m_device.Watch();

        for (tagCTRLMSG message; pump.PeekMsg(message);) {
            const char* id = message.id == CW_QUIT ? "CW_QUIT" : message.id == CW_BUSY ? "CW_BUSY" : "CW_IDLE";
            Qiv::LogStep(__LINE__, (name + "Work").c_str(), "%s Get %s Message\n", name.c_str(), id);
            if (message.id == CW_QUIT)
                return feed(0);
            pumping = message.id == CW_BUSY;
        }

        if (const QIVHANDLE wanted = pumping ? device : 0; wanted != fed)
            feed(wanted);
        Qiv::PauseUntil(changed, Qiv::kNever);
    }
}

void CCoreWorker::PutMedia(const char* record, int length) const
{
    if (length > 0)
        qiv_put_LIVE_media(m_pLive.get(), reinterpret_cast<const QIVDEC_DATA*>(record), length);
}
