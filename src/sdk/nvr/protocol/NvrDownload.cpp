// CNvrProtocol: the download job. Each file has a connection of its own, which ends with the file's end frame.
#include "base/CQivLog.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"

namespace QivSdk::Protocol {

using namespace NVR;

int CNvrProtocol::DownLoadRecord(std::span<const QIVNVR_RecordNode> nodes)
{
    std::lock_guard lock(m_downloadMutex);
    if (m_job.state != DownloadJob::Idle || !m_bTakesDownloads)
        return QIVCMDRET_NO_ADAPTER;
    if (!nodes.empty()) {
        m_job = {DownloadJob::Queued, {nodes.begin(), nodes.end()}};
        m_download.Drop();
    }
    return QIVCMDRET_OK;
}

int CNvrProtocol::DownLoadRecordByMac(std::span<const QIVNVR_RecordNodeEx>, std::string_view)
{
    return QIVCMDRET_FAILED;
}

int CNvrProtocol::DownLoadCancel()
{
    std::lock_guard lock(m_downloadMutex);
    m_job = {};
    m_download.Drop();
    return QIVCMDRET_OK;
}

// Takes the job one step further. Returns when to call again.
Qiv::Deadline CNvrProtocol::ServeDownload()
{
    std::unique_lock lock(m_downloadMutex);
    if (m_job.state == DownloadJob::Idle)
        Disconnect(m_download);
    if (m_job.state == DownloadJob::Queued && m_download.state == SOCKETCNTST_SWITCHKEYED)
        RequestFile();
    if (m_job.state != DownloadJob::Queued)
        return Qiv::kNever;
    lock.unlock();
    return KeepConnected(m_download);
}

void CNvrProtocol::RequestFile()
{
    QIV_LOG_INFO("download in thread");
    const QIVNVR_RecordNode& node = m_job.nodes[m_job.index];
    if (DownLoadRecord(node) != QIVCMDRET_OK) {
        LeaveFile();
        return;
    }
    m_job.state = DownloadJob::Running;
    if (m_media.downloadStart)
        m_media.downloadStart(node.startTime, node.endTime, static_cast<int8_t>(node.channel),
                              static_cast<int8_t>(node.recordType), static_cast<int>(m_job.index), m_media.user);
}

int CNvrProtocol::DownLoadRecord(const QIVNVR_RecordNode& node)
{
    Qiv::CByteWriter payload;
    payload.U32Le(getLoginResult().downloadToken).U32Le(node.startTime).U32Le(node.endTime);
    payload.U32Le(static_cast<int8_t>(node.channel)).U32Le(node.recordId).U32Le(static_cast<int8_t>(node.recordType));
    return Request(m_download, Needs::Key, CONTROL_MSG_RECORD_DOWNLOAD, kDownloadKeyByte, payload.View());
}

void CNvrProtocol::OnDownloadFrame(Received& received)
{
    std::lock_guard lock(m_downloadMutex);
    if (&received.socket != &m_download || m_job.state != DownloadJob::Running)
        return;
    QIVDEC_DATA* const record = ParseFrame(received.frame);
    if (!record)
        return;

    const size_t index = m_job.index;
    const uint32_t fileSize = m_job.nodes[index].fileSize;
    // The file ends here, though the recorder may keep its connection open: the next file goes on at once, and whoever
    // hears of the last file's end may start the next job.
    if (record->index == kTagEnd) {
        m_job.state = DownloadJob::FileComplete;
        LeaveFile();
    }
    if (m_media.downloadData)
        m_media.downloadData(record, fileSize, static_cast<int>(index), m_media.user);
}

void CNvrProtocol::OnDownloadLost()
{
    std::lock_guard lock(m_downloadMutex);
    // A connection that was dropped before it was lost belongs to an earlier job.
    if (m_download.state.exchange(SOCKETCNTST_NONE) != SOCKETCNTST_NONE && m_job.state != DownloadJob::Idle)
        LeaveFile();
}

// Goes on to the next file or ends the job, and reports the present file as failed unless it is complete.
void CNvrProtocol::LeaveFile()
{
    if (m_job.state != DownloadJob::FileComplete && m_media.downloadFailed)
        m_media.downloadFailed(static_cast<int>(m_job.index), m_media.user);
    m_job.state = DownloadJob::Queued;
    if (++m_job.index == m_job.nodes.size())
        m_job = {};
    m_download.Drop();
}

void CNvrProtocol::AbandonDownload()
{
    std::lock_guard lock(m_downloadMutex);
    m_bTakesDownloads = false;
    while (m_job.state != DownloadJob::Idle)
        LeaveFile();
}

} // namespace QivSdk::Protocol
