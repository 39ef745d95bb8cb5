#pragma once

#include "base/Clock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace QivSdk {

class CCoreManager;

// The name under which the protocol reports a request's reply, and the id by which the correlator matches it.
struct RequestKind {
    std::string_view name;
    uint32_t id;
};

inline constexpr RequestKind kCgiRequest{"API_CGI", 0xFFFFFFFF};
inline constexpr RequestKind kSnapRequest{"API_SNAP", 0xFFFFFFFE};
inline constexpr RequestKind kLoginRequest{"API_Login", 149};
inline constexpr RequestKind kOpenVideoRequest{"API_OpenVideo", 217};
inline constexpr RequestKind kOpenPBVideoRequest{"API_OpenPBVideo", 236};
inline constexpr RequestKind kSeekPBVideoRequest{"API_SeekPBVideo", 256};
inline constexpr RequestKind kOpenAudioRequest{"API_OpenAudio", 320};
inline constexpr RequestKind kOpenTalkRequest{"API_OpenTalk", 371};
inline constexpr RequestKind kCloseTalkRequest{"API_CloseTalk", 391};

// One request on a correlator's channel, on its caller's stack. However it ends, it leaves nothing behind.
//
//     CRequest request(channel, timeout);
//     if (int ret = request.Prepare(kCgiRequest))
//         return ret;
//     if (int ret = Send(...))
//         return ret;                 // never sent: the destructor takes it back
//     if (int ret = request.Result())
//         return ret;
//     Use(request.Reply());
class CRequest {
public:
    // A longer reply is cut to this many bytes.
    static constexpr size_t kMaxReply = 2048;

    // `timeout`, in ticks, starts now and covers the wait for the channel, the sending and the wait for the reply.
    CRequest(CCoreManager& channel, int timeout);
    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;
    ~CRequest();

    // Takes the channel and numbers the request, so that requests go out in the order of their numbers. Call it once.
    // QIVCMDRET_OK, or QIVCMDRET_NOT_SENT when the time ran out or the channel is being released.
    int Prepare(const RequestKind& kind);

    // The request was sent: frees the channel and waits for the reply.
    // QIVCMDRET_OK, QIVCMDRET_NOT_SENT on a time-out, or QIVCMDRET_CANCELLED.
    int Result();

    // The request was sent: frees the channel. The reply will be counted and dropped.
    void IgnoreResult();

    // The reply's bytes, once Result has returned QIVCMDRET_OK.
    const std::string& Reply() const { return m_reply; }
    // Whether the reply was longer than kMaxReply.
    bool ReplyWasCut() const { return m_replyWasCut; }

    // When the time-out ends, for the sending step.
    Qiv::Deadline GetDeadline() const { return m_deadline; }

private:
    friend class CCoreManager;

    enum class State { Idle, Pending, Answered, Cancelled };

    CCoreManager& m_channel;
    const Qiv::Deadline m_deadline;

    // From Prepare until the request ends, the channel's lock guards these.
    State m_state = State::Idle;
    uint32_t m_id = 0;
    std::optional<uint64_t> m_sequence; // Empty when no reply of the present count can be this request's.
    std::string m_reply;
    bool m_replyWasCut = false;
};

} // namespace QivSdk
