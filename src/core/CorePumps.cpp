// The two threads that carry the camera's records from the SDK to the live stream server.
#include "core/CCoreWorker.h"
#include "core/CoreLog.h"
#include "sdk/api/Wait.h"

void CCoreWorker::TellPump(Pump& pump, uint32_t id)
{
    pump.PostMsg({id});
    m_device.Interrupt();
}

void CCoreWorker::VideoThreadWork()
{
    CORE_LOG("CCoreWorker::VideoThreadWork()\n");
    // Left uninitialised, so that it costs only as much memory as the largest picture.
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kVideoBufferSize]);
    if (!buffer) {
        CORE_LOG("malloc memory failed \n");
        return;
    }

    RunPump(m_videoThread, "VideoThread", QivSdk::WaitForVideo, [&](QIVHANDLE device) {
        int length = 0;
        if (QivSdk_GetRawData(device, buffer.get(), kVideoBufferSize, &length) == QIVCMDRET_OK)
            PutMedia(buffer.get(), length);
    });
}

void CCoreWorker::AudioThreadWork()
{
    CORE_LOG("CCoreWorker::AudioThreadWork()\n");
    RunPump(m_audioThread, "AudioThread", QivSdk::WaitForAudio, [&](QIVHANDLE device) {
        char* record = nullptr;
        int length = 0;
        if (QivSdk_GetAudioData(device, &record, &length) == QIVCMDRET_OK)
            PutMedia(record, length);
    });
}

void CCoreWorker::RunPump(Pump& pump, const std::string& name, Wait wait, const std::function<void(QIVHANDLE)>& pull)
{
    bool pumping = false;
    for (;;) {
        // Taken before the queue is read, so that a message posted afterwards ends the waits below.
        const auto [device, changed] = m_device.Watch();

        for (tagCTRLMSG message; pump.PeekMsg(message);) {
            const char* id = message.id == CW_QUIT ? "CW_QUIT" : message.id == CW_BUSY ? "CW_BUSY" : "CW_IDLE";
            Qiv::LogStep(__LINE__, (name + "Work").c_str(), "%s Get %s Message\n", name.c_str(), id);
            if (message.id == CW_QUIT)
                return;
            pumping = message.id == CW_BUSY;
        }

        while (pumping && !changed.stop_requested() && wait(device, changed))
            pull(device);
        Qiv::PauseUntil(changed, Qiv::kNever);
    }
}

void CCoreWorker::PutMedia(const char* record, int length) const
{
    if (length > 0)
        qiv_put_LIVE_media(m_pLive.get(), reinterpret_cast<const QIVDEC_DATA*>(record), length);
}
