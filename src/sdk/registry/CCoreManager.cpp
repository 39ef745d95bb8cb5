#include "sdk/registry/CCoreManager.h"

#include "base/CQivLog.h"
#include "sdk/net/HttpRequest.h"

#include <algorithm>
#include <cinttypes>
#include <map>

// The correlator's lines share a mark that makes them easy to pick out of a log.
#define LOG_COUNT(level, format, ...) QIV_LOG(level, "++++++++++----------" format, __VA_ARGS__)

namespace QivSdk {
namespace {

struct NameTable {
    std::mutex mutex;
    std::map<uint32_t, std::string> names;
};

NameTable& Names()
{
    static auto& table = *new NameTable;
    return table;
}

void RecordName(const RequestKind& kind)
{
    std::lock_guard lock(Names().mutex);
    Names().names[kind.id] = kind.name;
}

} // namespace

int CCoreManager::GetMsgId(std::string_view name, uint32_t& id)
{
    std::lock_guard lock(Names().mutex);
    for (const auto& [knownId, knownName] : Names().names) {
        if (knownName == name) {
            id = knownId;
            return 1;
        }
    }
    return 0;
}

int CCoreManager::Prepare(CRequest& request, const RequestKind& kind)
{
    RecordName(kind);

    std::unique_lock lock(m_mutex);
    m_changed.Wait(lock, {}, request.m_deadline, [this] { return !m_sender || m_quit; });
    if (Qiv::Clock::now() >= request.m_deadline) {
        QIV_LOG_ERROR("Prepare failed: time out!");
        return QIVCMDRET_NOT_SENT;
    }
    // After the release notice nothing more is sent: a command that went out would act while its caller heard
    // that it was cancelled.
    if (m_sender || m_quit)
        return QIVCMDRET_NOT_SENT;

    m_pending.push_back(&request);
    m_sender = &request;
    request.m_state = CRequest::State::Pending;
    request.m_id = kind.id;
    request.m_sequence = ++m_idReq;
    LOG_COUNT(kLogInfo, "m_idReq:%" PRIu64 "\t(Prepare)", m_idReq);
    return QIVCMDRET_OK;
}

int CCoreManager::Result(CRequest& request)
{
    std::unique_lock lock(m_mutex);
    FreeChannel(request);
    m_changed.Wait(lock, {}, request.m_deadline, [&] { return request.m_state != CRequest::State::Pending || m_quit; });
    std::erase(m_pending, &request);

    if (request.m_state == CRequest::State::Answered)
        return QIVCMDRET_OK;
    if (m_quit)
        return QIVCMDRET_CANCELLED;
    LogCounters("Result");
    return request.m_state == CRequest::State::Cancelled ? QIVCMDRET_CANCELLED : QIVCMDRET_NOT_SENT;
}

void CCoreManager::IgnoreResult(CRequest& request)
{
    std::lock_guard lock(m_mutex);
    FreeChannel(request);
    std::erase(m_pending, &request);
}

// A request that still holds the channel was never sent, so no reply is owed for it and the next one takes its number.
void CCoreManager::Undo(CRequest& request)
{
    std::lock_guard lock(m_mutex);
    if (m_sender != &request)
        return;
    FreeChannel(request);
    std::erase(m_pending, &request);

    LOG_COUNT(kLogInfo, "m_idReq:%" PRIu64 "\t(~CAutoRelease)", m_idReq);
    if (request.m_sequence == m_idReq && m_idRet < m_idReq)
        --m_idReq;
    LOG_COUNT(kLogInfo, "m_idReq:%" PRIu64 "\t(~CAutoRelease)", m_idReq);
}

void CCoreManager::ParseMsg(uint32_t id, uint32_t /*code*/, const void* data, uint32_t len)
{
    std::lock_guard lock(m_mutex);

    // A reply that nobody is owed is not counted: it would put every later one out of step.
    const bool owed = m_idRet < m_idReq;
    if (owed)
        ++m_idRet;
    LOG_COUNT(kLogInfo, "m_idReq:%" PRIu64 ", m_idRet:%" PRIu64 "\t(ParseMsg)", m_idReq, m_idRet);

    const auto match = std::ranges::find_if(m_pending, [&](const CRequest* request) {
        return request->m_id == id && (m_ignoreId || (owed && request->m_sequence == m_idRet));
    });
    if (match == m_pending.end()) {
        LOG_COUNT(kLogError, "m_idReq:%" PRIu64 ", m_idRet:%" PRIu64 "\t(ParseMsg)", m_idReq, m_idRet);
        return;
    }

    CRequest& request = **match;
    if (data) {
        request.m_reply.assign(static_cast<const char*>(data), std::min<size_t>(len, CRequest::kMaxReply));
        request.m_replyWasCut = len > CRequest::kMaxReply;
    }
    request.m_state = CRequest::State::Answered;
    m_pending.erase(match);
    m_changed.NotifyAll();
}

void CCoreManager::WriteOffReplies()
{
    std::lock_guard lock(m_mutex);
    m_idRet = m_idReq;
    ForgetSequences();

    CRequest* login = nullptr;
    for (CRequest* request : m_pending) {
        if (request->m_id == kLoginRequest.id)
            login = request;
    }
    CancelPending();
    if (login) {
        login->m_state = CRequest::State::Pending;
        login->m_sequence = ++m_idReq;
        m_pending.push_back(login);
    }
}

void CCoreManager::Reset()
{
    std::lock_guard lock(m_mutex);
    m_idRet = m_idReq = 0;
    ForgetSequences();
    LogCounters("Reset");
}

void CCoreManager::AddRetId(int32_t n)
{
    std::lock_guard lock(m_mutex);
    m_idRet = static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(m_idRet) + n, 0));
    LOG_COUNT(kLogInfo, "m_idRet:%" PRIu64 "\t(AddRetId)", m_idRet);
}

void CCoreManager::CancelAll()
{
    std::lock_guard lock(m_mutex);
    CancelPending();
    QuitHttpRequests();
}

void CCoreManager::WillBeRelease()
{
    std::lock_guard lock(m_mutex);
    m_quit = true;
    m_changed.NotifyAll();
    QuitHttpRequests();
}

void CCoreManager::IgnoreId()
{
    std::lock_guard lock(m_mutex);
    m_ignoreId = true;
}

void CCoreManager::CgiManager(CGIMNG_TYPE type, HttpRequest* request)
{
    if (!request)
        return;
    std::lock_guard lock(m_mutex);
    if (type == CGIMNG_ADD)
        m_http.push_back(request);
    else if (type == CGIMNG_REMOVE)
        std::erase(m_http, request);
    if (m_quit)
        request->UserQuit();
}

void CCoreManager::CgiManager(CGIMNG_TYPE type, HttpRequest* request, void* owner)
{
    if (owner)
        static_cast<CCoreManager*>(owner)->CgiManager(type, request);
}

void CCoreManager::FreeChannel(const CRequest& request)
{
    if (m_sender != &request)
        return;
    m_sender = nullptr;
    m_changed.NotifyAll();
}

void CCoreManager::ForgetSequences()
{
    if (m_sender)
        m_sender->m_sequence.reset();
    for (CRequest* request : m_pending)
        request->m_sequence.reset();
}

void CCoreManager::CancelPending()
{
    for (CRequest* request : m_pending)
        request->m_state = CRequest::State::Cancelled;
    m_pending.clear();
    m_changed.NotifyAll();
}

void CCoreManager::QuitHttpRequests()
{
    for (HttpRequest* request : m_http)
        request->UserQuit();
    m_http.clear();
}

void CCoreManager::LogCounters(const char* step) const
{
    LOG_COUNT(kLogInfo, "m_idRet:%" PRIu64 "\t(%s)", m_idRet, step);
    LOG_COUNT(kLogInfo, "m_idReq:%" PRIu64 "\t(%s)", m_idReq, step);
}

} // namespace QivSdk
