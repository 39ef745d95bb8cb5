#pragma once

#include "base/CCondition.h"
#include "sdk/registry/CRequest.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

class HttpRequest;

namespace QivSdk {

enum CGIMNG_TYPE : int {
    CGIMNG_ADD = 0,
    CGIMNG_REMOVE = 1,
};

// Matches the replies that a protocol's threads deliver with the CRequests waiting on one channel of one device.
//
// Replies carry no id, so they are matched by count: the n-th reply is for the n-th request. A late one is dropped,
// never given to the next caller. After IgnoreId, a reply goes to the oldest pending request of its kind instead.
// Every operation may be called from any thread. The channel must outlive its requests.
class CCoreManager {
public:
    // Takes one reply. `code`, the protocol's message number, plays no part in the matching.
    void ParseMsg(uint32_t id, uint32_t code, const void* data, uint32_t len);

    // Call it for each new connection, before its first reply: what the old one still owed will never come.
    // Requests still waiting are cancelled, except a login, which becomes the first request of the new connection.
    void WriteOffReplies();

    // Starts both counts anew. Unless ids are ignored, a request that is still waiting gets no reply.
    void Reset();

    // Counts `n` replies as received.
    void AddRetId(int32_t n);

    // Ends every wait for a reply with QIVCMDRET_CANCELLED, and every HTTP request in flight.
    void CancelAll();

    // Like CancelAll, for good: every later Prepare fails at once, so nothing more is sent.
    void WillBeRelease();

    void IgnoreId();

    // Registers or unregisters an HTTP request in flight, so that a cancel reaches it.
    void CgiManager(CGIMNG_TYPE type, HttpRequest* request);
    // The same as a callback: `owner` is a CCoreManager, or null.
    static void CgiManager(CGIMNG_TYPE type, HttpRequest* request, void* owner);

    // 1 and the command id when a request of that name was ever prepared in this process, else 0.
    static int GetMsgId(std::string_view name, uint32_t& id);

    // The start and stop hooks of the name table. It lives as long as the process, so a receive thread that outlasts
    // the SDK's stop finds it intact.
    static void InitMsgSize(int /*size*/) {}
    static void ReleaseMsg() {}

private:
    friend class CRequest;

    int Prepare(CRequest& request, const RequestKind& kind);
    int Result(CRequest& request);
    void IgnoreResult(CRequest& request);
    void Undo(CRequest& request);

    // These need m_mutex held.
    void FreeChannel(const CRequest& request);
    void ForgetSequences();
    void CancelPending();
    void QuitHttpRequests();
    void LogCounters(const char* step) const;

    std::mutex m_mutex;
    Qiv::CCondition m_changed;
    std::vector<CRequest*> m_pending; // Oldest first.
    CRequest* m_sender = nullptr;     // The request that holds the channel.
    std::vector<HttpRequest*> m_http;
    uint64_t m_idReq = 0;
    uint64_t m_idRet = 0;
    bool m_quit = false;
    bool m_ignoreId = false;
};

} // namespace QivSdk
