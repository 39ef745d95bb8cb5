// The paths that the live server knows, and its HTTP replies.
#pragma once

#include "live/CRequestParser.h"

#include <array>
#include <string>
#include <string_view>

namespace Qiv::Live {

// One of the streams on offer, and the playlist that describes it.
struct Stream {
    std::string_view playlistPath;
    std::string_view path;
    bool hasVideo;
    bool hasAudio;
};

constexpr std::array<Stream, 3> kStreams = {{
    {"/live/playlist.json", "/live/mystream.flv", true, true},
    {"/live/playlist1.json", "/live/mystream1.flv", true, false},
    {"/live/playlist2.json", "/live/mystream2.flv", false, true},
}};

// The playlists of one connection, in the order of kStreams.
using Playlists = std::array<std::string, kStreams.size()>;

constexpr std::string_view kNotFoundReply = "HTTP/1.1 404 Not Found\r\n"
                                            "Server:Apache\r\n"
                                            "Content-Length: 0\r\n"
                                            "\r\n";

// To a page of an origin that QIV_ALLOWED_ORIGINS does not admit. The connection ends after it.
constexpr std::string_view kForbiddenReply = "HTTP/1.1 403 Forbidden\r\n"
                                             "Server:Apache\r\n"
                                             "Content-Length: 0\r\n"
                                             "\r\n";

// The JSON text from which the page sets up its player.
std::string Playlist(const Stream& stream, const std::string& host, int port);
// Those of a connection that reached the server at `host`.
Playlists PlaylistsFor(const std::string& host, int port);

// What a request is answered: a reply, and for a stream request the stream that follows it.
struct Answer {
    std::string reply;
    const Stream* stream = nullptr;
    bool refused = false; // The connection ends after the reply.
};

Answer AnswerTo(const Request& request, const Playlists& playlists);

} // namespace Qiv::Live
