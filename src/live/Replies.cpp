#include "live/Replies.h"

#include "base/AllowedOrigins.h"
#include "live/Log.h"

namespace Qiv::Live {
namespace {

// Names the pages that may read the reply.
std::string ReadersLine(const Request& request)
{
    const auto readers = ReadableBy(request.origin);
    return readers ? "Access-Control-Allow-Origin: " + std::string(*readers) + "\r\n" : "";
}

// It has no length: the stream follows for as long as the connection lasts.
std::string StreamReply(const Request& request)
{
    return "HTTP/1.1 200  OK\r\n"
           "Server:Apache\r\n" +
           ReadersLine(request) +
           "Accept-Ranges: bytes\r\n"
           "Content-Type: application/octet-stream\r\n"
           "\r\n";
}

std::string PlaylistReply(const Request& request, const std::string& playlist)
{
    return "HTTP/1.1 200  OK\r\n"
           "Server:Apache\r\n" +
           ReadersLine(request) +
           "Access-Control-Allow-Methods: GET\r\n"
           "Accept-Ranges: bytes\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Length: " +
           std::to_string(playlist.size()) + "\r\nConnection: keep-alive\r\n\r\n" + playlist;
}

} // namespace

std::string Playlist(const Stream& stream, const std::string& host, int port)
{
    const auto text = [](bool flag) { return std::string(flag ? "true" : "false"); };
    const std::string url = "http://" + host + ":" + std::to_string(port) + std::string(stream.path);
    return R"({"type":"flv","cors":"false","withCredentials":"false","isLive":"true","hasVideo":")" +
           text(stream.hasVideo) + R"(","hasAudio":")" + text(stream.hasAudio) + R"(","url":")" + url + R"("})";
}

Playlists PlaylistsFor(const std::string& host, int port)
{
    Playlists playlists;
    for (size_t i = 0; i < kStreams.size(); ++i)
        playlists[i] = Playlist(kStreams[i], host, port);
    return playlists;
}

Answer AnswerTo(const Request& request, const Playlists& playlists)
{
    if (!AdmitsRequest({request.origin, request.fetchSite, request.host}, Reach::kThisMachine)) {
        LIVE_LOG("refused a request that QIV_ALLOWED_ORIGINS does not admit");
        return {.reply = std::string(kForbiddenReply), .refused = true};
    }
    for (size_t i = 0; i < kStreams.size(); ++i) {
        if (request.path == kStreams[i].playlistPath)
            return {.reply = PlaylistReply(request, playlists[i])};
        if (request.path == kStreams[i].path)
            return {.reply = StreamReply(request), .stream = &kStreams[i]};
    }
    LIVE_LOG("Code_NotFound");
    return {.reply = std::string(kNotFoundReply)};
}

} // namespace Qiv::Live
