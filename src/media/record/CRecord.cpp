#include "media/record/CRecord.h"

#include "base/CQivLog.h"
#include "media/record/CRecordFactory.h"
#include "media/record/CRecordPump.h"

#include <algorithm>
#include <climits>
#include <cstdio>

using Qiv::Media::CRecordPump;
using QivSdk::CRecordFactory;

int CRecord::Init(const char* videoName, int videoSize, int videoFrames, const char* audioName, int audioSize,
                  int audioFrames, ErrorCallback callback, void* user, int)
{
    if (!videoName || !audioName)
        return QIVCMDRET_ARGS_ERROR;
    std::lock_guard lock(m_mutex);
    if (m_pWriter)
        return QIVCMDRET_SNAP_BUSY;
    m_pVideo = std::make_unique<CStreamBuff>(videoName, CStreamBuff::kReader, videoSize, videoFrames);
    m_pAudio = std::make_unique<CStreamBuff>(audioName, CStreamBuff::kReader, audioSize, audioFrames);
    m_callback = callback;
    m_pUser = user;
    return QIVCMDRET_OK;
}

int CRecord::StartRecord(QIVRECORDTYPE type, const char* path)
{
    return Start(type, path, 0);
}

int CRecord::StartRecord2(QIVRECORDTYPE type, const char* path, long long spaceKilobytes)
{
    constexpr long long kKilobyte = 1024;
    QIV_LOG_ERROR("StartRecord2 spaceSize = %lld", spaceKilobytes);
    const long long spaceBytes = std::clamp(spaceKilobytes, LLONG_MIN / kKilobyte, LLONG_MAX / kKilobyte) * kKilobyte;
    const int result = Start(type, path, spaceBytes);
    if (result == QIVCMDRET_OK)
        QIV_LOG_ERROR("StartRecord2 m_nRecordSpaceSize = %lld", spaceBytes);
    return result;
}

int CRecord::Start(QIVRECORDTYPE type, const char* path, long long spaceBytes)
{
    std::lock_guard lock(m_mutex);
    if (m_pWriter)
        return QIVCMDRET_SNAP_BUSY;
    auto writer = CRecordFactory::CreateRecord(type);
    if (!writer)
        return QIVCMDRET_ARGS_ERROR;
    writer->SetVideoStreamType(m_streamType);
    writer->SetFileFrameRate(m_nFrameRate);
    if (const int result = writer->OpenFile(path))
        return result;

    const auto body = [this, &file = *writer, spaceBytes](const std::stop_token& stop) {
        RecordThread(stop, file, spaceBytes);
    };
    // Without its thread nothing would be written: the empty file goes again, and the caller may try later.
    if (m_pVideo && !m_thread.Start("record", body)) {
        writer->CloseFile();
        std::remove(path);
        return QIVCMDRET_SNAP_BUSY;
    }
    m_pWriter = std::move(writer);
    m_bRecording = true;
    return QIVCMDRET_OK;
}

void CRecord::RecordThread(const std::stop_token& stop, QivSdk::IRecord& writer, long long spaceBytes)
{
    CRecordPump::Report report;
    if (m_callback)
        report = [this](QIVRECORD_ERROR error, int channel) { m_callback(error, channel, m_pUser); };
    CRecordPump pump(*m_pVideo, *m_pAudio, writer, spaceBytes, report, std::exchange(m_unwritten, {}));
    pump.RecordThreadRun(stop, m_bRecordAudio);
    m_unwritten = pump.TakeUnwritten();
}

int CRecord::StopRecord()
{
    std::lock_guard lock(m_mutex);
    if (!m_pWriter)
        return QIVCMDRET_FAILED;
    m_thread.Stop();
    const int result = m_pWriter->CloseFile();
    CRecordFactory::ReleaseRecord(std::move(m_pWriter));
    m_bRecording = false;
    return result;
}
