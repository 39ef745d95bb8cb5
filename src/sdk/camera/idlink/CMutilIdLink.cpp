#include "sdk/camera/idlink/CMutilIdLink.h"

#include "base/Bytes.h"
#include "base/CQivLog.h"
#include "idlink/RdtWait.h"
#include "idlink/idlink.h"
#include "idlink/rdt.h"
#include "sdk/camera/idlink/IdLinkLibrary.h"
#include "sdk/camera/protocol/ErrorCodes.h"
#include "sdk/registry/CHandleManager.h"

#include <algorithm>
#include <utility>

namespace QivSdk {
namespace {

// Just below the backlog at which RDT_Write would block.
constexpr uint32_t kMaxBacklog = 1024000;
constexpr std::chrono::milliseconds kReadWait{100};
constexpr std::chrono::seconds kChannelTakenPause{2};

int LogSendFailure(int result)
{
    QIV_LOG_ERROR("CMutilIdLink::_send failed: %s!!,iRet=%d",
                  result == _SOCKET_ERROR ? "_SOCKET_ERROR" : "_SOCKET_TIMEERR", result);
    return result;
}

} // namespace

int CMutilIdLink::SessionId() const
{
    return mSID >= 0 && m_run != IdLinkRun() ? kNone : mSID;
}

int CMutilIdLink::_connect(const char* uid)
{
    std::unique_lock lock(m_mutex);
    if (m_userQuitConnect)
        return _SOCKET_USERQUIT;
    ReleaseChannels();
    CloseSession();

    QIV_LOG_INFO("idlink get sessionid");
    m_bConnecting = true;
    m_run = IdLinkRun();
    const int reserved = mTmpSID = IDLINK_Get_SessionID();
    QIV_LOG_INFO("idlink_connect_byuid_parallel begin mTmpSID=%d", reserved);
    lock.unlock();
    const int sid = IDLINK_Connect_ByUID_Parallel(uid, reserved);
    lock.lock();
    mSID = sid;
    mTmpSID = kNone;
    m_bConnecting = false;
    m_changed.NotifyAll();
    QIV_LOG_INFO("idlink_connect_byuid_parallel end mTmpSID=%d SID=%d", mTmpSID, mSID);

    if (mSID >= 0)
        return _SOCKET_OK;
    _recordErrorCode(mSID);
    if (mSID == IDLINK_ERR_NOT_PERMITTED)
        CHandleManager::SdkIsill({mSID});
    QIV_LOG_ERROR("CMutilIdLink::_connect failed: _SOCKET_ERROR!!,mSID=%d", mSID);
    return _SOCKET_ERROR;
}

int CMutilIdLink::CreateRdt(std::unique_lock<std::mutex>& lock, std::atomic<int>& id, int timeoutMs)
{
    const int sid = SessionId();
    m_creationQuit.Clear();
    const std::stop_token stop = m_creationQuit.Token();
    if (id < 0)
        id = kNone;
    lock.unlock();
    int result = Qiv::IdLink::CreateRdt(sid, timeoutMs, &id == &m_rdt1 ? 0 : 1, stop);
    lock.lock();

    if (result >= 0 && stop.stop_requested()) {
        RDT_Abort(result);
        result = RDT_ERR_GAVE_UP;
    }
    // A channel that is still open is why the creation failed, and must not be forgotten.
    if (id < 0)
        id = result;
    else if (result >= 0)
        RDT_Abort(id.exchange(result));
    return result;
}

int CMutilIdLink::_createChannel(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (m_userQuitConnect) {
        QIV_LOG_ERROR("CMutilIdLink::_createChannel failed: _SOCKET_USERQUIT!!,m_userQuitConnect=%d",
                      m_userQuitConnect);
        return _SOCKET_USERQUIT;
    }
    if (SessionId() < 0) {
        _recordErrorCode(SessionId());
        QIV_LOG_ERROR("CMutilIdLink::_createChannel failed: _SOCKET_TIMEERR!!,mSID=%d", SessionId());
        return _SOCKET_TIMEERR;
    }
    for (std::atomic<int>* id : {&m_rdt1, &m_Rdt2}) {
        if (const int result = CreateRdt(lock, *id, timeoutMs); result < 0) {
            _recordErrorCode(result);
            QIV_LOG_ERROR("CMutilIdLink::_createChannel failed: _SOCKET_ERROR!!,%s=%d",
                          id == &m_rdt1 ? "m_rdt1" : "m_Rdt2", result);
            return _SOCKET_ERROR;
        }
    }
    return _SOCKET_OK;
}

int CMutilIdLink::_createChannel2Only(int timeoutMs, int* id)
{
    std::unique_lock lock(m_mutex);
    if (m_userQuitConnect) {
        QIV_LOG_ERROR("CMutilIdLink::_createChannel2Only failed: _SOCKET_USERQUIT!!,m_userQuitConnect=%d",
                      m_userQuitConnect);
        return _SOCKET_USERQUIT;
    }
    if (SessionId() < 0) {
        QIV_LOG_ERROR("CMutilIdLink::_createChannel2 failed: _SOCKET_TIMEERR!!,mSID=%d", SessionId());
        return _SOCKET_TIMEERR;
    }
    QIV_LOG_INFO("RDT_Create  before idlinkchannelID = 1 ");
    const int result = CreateRdt(lock, m_Rdt2, timeoutMs);
    QIV_LOG_INFO("RDT_Create  out m_Rdt2 = %d ", result);
    if (result >= 0) {
        if (id)
            *id = result;
        return _SOCKET_OK;
    }
    // Only slows the caller's next attempt down.
    if (result == RDT_ERR_CHANNEL_TAKEN)
        m_changed.Wait(lock, {}, Qiv::After(kChannelTakenPause), [this] { return m_userQuitConnect; });
    QIV_LOG_ERROR("CMutilIdLink::_createChannel2 failed: _SOCKET_ERROR!!,m_Rdt2=%d", result);
    return _SOCKET_ERROR;
}

int CMutilIdLink::_send(int id, const char* buffer, int length, int /*timeout*/)
{
    const std::lock_guard lock(m_mutex);
    if (id < 0) {
        QIV_LOG_ERROR("CMutilIdLink::send channel=%d", id);
        return LogSendFailure(_SOCKET_ERROR);
    }
    RDT_STATUS status{};
    if (const int result = Owns(id) ? RDT_Status_Check(id, &status) : RDT_ERR_NO_CHANNEL) {
        QIV_LOG_ERROR("CMutilIdLink::RDT_Status_Check iResult=%d", result);
        return LogSendFailure(_SOCKET_TIMEERR);
    }
    if (status.BufSizeInSendQueue > kMaxBacklog) {
        QIV_LOG_INFO("CMutilIdLink::RDT_Status_Check state.BufSizeInSendQueue=%d",
                     static_cast<int>(status.BufSizeInSendQueue));
        return 0;
    }
    if (const int result = RDT_Write(id, buffer, length); result < 0) {
        QIV_LOG_ERROR("CMutilIdLink::RDT_Write iResult=%d", result);
        return LogSendFailure(_SOCKET_TIMEERR);
    }
    return length;
}

int CMutilIdLink::SendSome(int id, std::span<const uint8_t> data, Qiv::Deadline deadline, const std::stop_token& stop)
{
    for (;;) {
        Qiv::IdLink::AwaitRdtBacklog(id, kMaxBacklog, deadline, stop);
        if (stop.stop_requested())
            return _SOCKET_USERQUIT;
        const int result =
            _send(id, Qiv::AsText(data).data(), static_cast<int>(std::min<size_t>(data.size(), kMaxBacklog)));
        // Another sender may have taken the room.
        if (result != 0 || data.empty() || Qiv::Clock::now() >= deadline)
            return result;
    }
}

int CMutilIdLink::Read(int id, std::span<uint8_t> buffer)
{
    if (id < 0) {
        QIV_LOG_ERROR("CMutilIdLink::recv channel=%d", id);
        return _SOCKET_ERROR;
    }
    RDT_STATUS status{};
    if (const int result = Owns(id) ? RDT_Status_Check(id, &status) : RDT_ERR_NO_CHANNEL) {
        QIV_LOG_ERROR("CMutilIdLink::RDT_Status_Check iRet=%d", result);
        return _SOCKET_ERROR;
    }
    const int result = RDT_Read(id, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()), 0);
    if (result == RDT_ERR_TIMED_OUT || result == RDT_ERR_END_OF_STREAM)
        return 0;
    QIV_LOG(result < 0 ? kLogError : kLogInfo, "CMutilIdLink::RDT_Read iRet=%d", result);
    return result < 0 ? _SOCKET_ERROR : result;
}

int CMutilIdLink::RecvSome(int id, std::span<uint8_t> buffer, Qiv::Deadline deadline, const std::stop_token& stop)
{
    Qiv::IdLink::AwaitRdtReadable(id, deadline, stop);
    if (stop.stop_requested())
        return _SOCKET_USERQUIT;
    const std::lock_guard lock(m_mutex);
    const int result = Read(id, buffer);
    if (result == _SOCKET_ERROR)
        QIV_LOG_ERROR("CMutilIdLink::_recv failed: _SOCKET_ERROR!!,ret=%d", result);
    return result;
}

int CMutilIdLink::_recv(int id, char* buffer, int capacity, int /*timeout*/)
{
    if (!buffer || capacity < 0)
        return _SOCKET_ERROR;
    return RecvSome(id, {reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(capacity)}, Qiv::After(kReadWait), {});
}

void CMutilIdLink::UserQuit()
{
    const std::lock_guard lock(m_mutex);
    m_userQuitConnect = true;
    m_creationQuit.Set();
    StopConnect();
    m_changed.NotifyAll();
}

int CMutilIdLink::_resetUserQuit()
{
    const std::lock_guard lock(m_mutex);
    m_userQuitConnect = false;
    return 0;
}

void CMutilIdLink::StopConnect()
{
    if (mTmpSID < 0)
        return;
    QIV_LOG_INFO("IDLINK_Connect_Stop_BySID begin mTmpSID=%d", mTmpSID);
    IDLINK_Connect_Stop_BySID(std::exchange(mTmpSID, kNone));
    QIV_LOG_INFO("IDLINK_Connect_Stop_BySID end mTmpSID=%d", mTmpSID);
}

int CMutilIdLink::_connectQuit()
{
    const std::lock_guard lock(m_mutex);
    StopConnect();
    return 0;
}

void CMutilIdLink::ReleaseChannels()
{
    m_creationQuit.Set();
    for (std::atomic<int>* id : {&m_rdt1, &m_Rdt2}) {
        if (const int released = id->exchange(kNone); released >= 0)
            RDT_Abort(released);
    }
}

int CMutilIdLink::_releaseChannel()
{
    const std::lock_guard lock(m_mutex);
    ReleaseChannels();
    return 0;
}

int CMutilIdLink::_closeRDT(int id)
{
    const std::lock_guard lock(m_mutex);
    if (!Owns(id))
        return 0;
    QIV_LOG_INFO("RDT_Abort before param rdtchannleID = %d", id);
    const int result = RDT_Abort(id);
    QIV_LOG_INFO("RDT_Abort out");
    if (result != 0)
        QIV_LOG_ERROR("RDT_Abort error, rdt = %d, ret = %d", id, result);
    (id == m_rdt1 ? m_rdt1 : m_Rdt2) = kNone;
    return 0;
}

void CMutilIdLink::CloseSession()
{
    if (SessionId() >= 0) {
        QIV_LOG_INFO("IDLINK_Session_Close mSID=%d", mSID);
        IDLINK_Session_Close(mSID);
    }
    mSID = kNone;
}

int CMutilIdLink::_closesocket()
{
    std::unique_lock lock(m_mutex);
    QIV_LOG_INFO("I will Enter close");
    int passes = 0;
    // Each pass also ends what the connecting thread has begun since the last.
    m_changed.Wait(lock, {}, Qiv::kNever, [&] {
        ++passes;
        ReleaseChannels();
        StopConnect();
        return !m_bConnecting;
    });
    QIV_LOG_INFO("I will Quit close : %d", passes);
    CloseSession();
    return _SOCKET_OK;
}

int CMutilIdLink::_getP2PMode(Protocol::p2pMode* mode)
{
    const std::lock_guard lock(m_mutex);
    IDLINK_SESSION_INFO info{};
    if (const int result = mode ? IDLINK_Session_Check(SessionId(), &info) : IDLINK_ERR_ARGUMENT) {
        QIV_LOG_ERROR("IDLINK_EROR  ret = %d", result);
        return -1;
    }
    mode->mode = info.mode;
    std::ranges::copy(info.peerIp, mode->remoteIp);
    mode->natType = info.peerNatType;
    return 0;
}

void CMutilIdLink::_recordErrorCode(int code)
{
    if (!PutErrorCode(m_iErrorCode, code))
        QIV_LOG_ERROR("idlink error code array full");
}

} // namespace QivSdk
