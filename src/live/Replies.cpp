#include "live/Replies.h"

namespace Qiv::Live {

std::string Playlist(const Stream& stream, const std::string& host, int port)
{
    const auto text = [](bool flag) { return std::string(flag ? "true" : "false"); };
    const std::string url = "http://" + host + ":" + std::to_string(port) + std::string(stream.path);
    return R"({"type":"flv","cors":"false","withCredentials":"false","isLive":"true","hasVideo":")" +
           text(stream.hasVideo) + R"(","hasAudio":")" + text(stream.hasAudio) + R"(","url":")" + url + R"("})";
}

std::string PlaylistReply(const std::string& playlist)
{
    return "HTTP/1.1 200  OK\r\n"
           "Server:Apache\r\n"
           "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: GET\r\n"
           "Accept-Ranges: bytes\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Content-Length: " +
           std::to_string(playlist.size()) + "\r\nConnection: keep-alive\r\n\r\n" + playlist;
}

} // namespace Qiv::Live
