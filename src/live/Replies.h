// The paths that the live server knows, and its HTTP replies.
#pragma once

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

// It has no length: the stream follows for as long as the connection lasts.
constexpr std::string_view kStreamReply = "HTTP/1.1 200  OK\r\n"
                                          "Server:Apache\r\n"
                                          "Access-Control-Allow-Origin: *\r\n"
                                          "Accept-Ranges: bytes\r\n"
                                          "Content-Type: application/octet-stream\r\n"
                                          "\r\n";

constexpr std::string_view kNotFoundReply = "HTTP/1.1 404 Not Found\r\n"
                                            "Server:Apache\r\n"
                                            "Content-Length: 0\r\n"
                                            "\r\n";

// The JSON text from which the page sets up its player.
std::string Playlist(const Stream& stream, const std::string& host, int port);
std::string PlaylistReply(const std::string& playlist);

} // namespace Qiv::Live
