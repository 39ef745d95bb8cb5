// What a protocol object tells its owner. The calls come from the protocol's threads, and must not stop the protocol.
#pragma once

#include "base/MediaRecord.h"
#include "sdk/registry/CCoreManager.h"

#include <functional>

namespace QivSdk::Protocol {

enum Channel : size_t { kControlChannel = 0, kMediaChannel = 1 };

// Notification names, beside those of the requests (see RequestKind).
inline constexpr std::string_view kStateChange = "API_EVENT";
inline constexpr std::string_view kClearAll = "CLEARALL";           // what waits on this channel waits in vain
inline constexpr std::string_view kNewConnection = "NEWCONNECTION"; // replies are counted afresh

// Notification types, beside the frame commands.
inline constexpr uint32_t PROTOCOL_VIDEOREST = 0xff000001;    // the media connection was made anew
inline constexpr uint32_t PROTOCOL_RECONNECT = 0xff000002;    // the session is lost
inline constexpr uint32_t PROTOCOL_CHECKUSRINFO = 0xff000003; // video is open, but none comes

// A reply, a change of state, or both.
struct Notification {
    Channel kind;
    std::string_view name;
    uint32_t type = 0;
    bool isEvent = false;
    Qiv::ByteView data;
};

// The data of the reply to a login.
struct tagLoginRst {
    int32_t rst; // an SDK result
    int32_t usrRight;
    uint32_t isFromLoginFrame; // else from the check of the credentials that goes before it
};

// The data of the reply to a media request.
struct MediaAnswer {
    int32_t result; // an SDK result, or a picture file's status
    int32_t value;  // video: 1 for H.265; playback: its length; seek: the position reached
};

struct MediaCallbacks {
    // One picture, or one block of audio in the camera's codec.
    std::function<void(const Qiv::MediaRecord& record, bool isPlayback)> media;
    // The camera has named the video's codec, or changed it.
    std::function<void(bool isH265, bool isPlayback)> frameCompression;
};

struct Callbacks {
    std::function<void(const Notification&)> notify;
    // Reports the HTTP requests in flight, so that the owner can cancel them. Called on their own threads.
    std::function<void(CGIMNG_TYPE, HttpRequest*)> cgiManager;
    MediaCallbacks stream;
};

} // namespace QivSdk::Protocol
