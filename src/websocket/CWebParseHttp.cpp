// What the server does with HTTP requests: the WebSocket handshake, CGI requests and static files.
#include "base/AllowedOrigins.h"
#include "base/File.h"
#include "base/HttpHead.h"
#include "base/Text.h"
#include "platform/SystemLog.h"
#include "websocket/Base64.h"
#include "websocket/CWebParse.h"
#include "websocket/I_Sock.h"
#include "websocket/SHA1.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

namespace {
constexpr size_t kMaxTargetSize = 255;
constexpr size_t kFilePieceSize = 1024;

bool Send(I_Sock& connection, std::string_view bytes)
{
    return connection.SendTimeOut(bytes.data(), std::ssize(bytes), kSendTries) == SENDBUF_OK;
}

void SendError(I_Sock& connection, const std::string& status)
{
    Send(connection, "HTTP/1.1 " + status + "\r\nServer: tamr\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n");
}

// The handshake's proof: SHA-1 over the key's text as received, not decoded, followed by the fixed
// WebSocket string, then Base64. The 20 digest bytes give 28 characters.
std::string AcceptValue(std::string_view key)
{
    SHA1 sha;
    sha.Input(key.data(), static_cast<unsigned>(key.size()));
    sha << "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::array<unsigned, 5> words{};
    sha.Result(words.data());

    std::array<unsigned char, 20> digest{};
    // Takes each word's highest byte first, whatever the machine's byte order: byte 5 is words[1]
    // >> 16.
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(words[i / 4] >> (24 - 8 * (i % 4)));
    return base64_encode(digest.data(), digest.size());
}

bool AnnouncesBody(std::string_view head)
{
    const auto framing = Qiv::ReadBodyFraming(head);
    // Unreadable framing counts as a body, since onParseMsg then discards what follows.
    return !framing || framing->length > 0 || Qiv::FindHeader(head, "Transfer-Encoding");
}

bool LeavesRoot(const std::filesystem::path& path)
{
    // Whole segments are compared, so "a..b" passes and "a/../b" does not.
    return std::ranges::any_of(path, [](const auto& segment) { return segment == ".."; });
}
} // namespace

void CWebParse::onParseMsg(I_Sock& connection, std::span<const char> bytes, WebSvrCallback callback, void** context)
{
    // Read as C text, so that a NUL cannot make a check and the file system see different names.
    const std::string_view head(bytes.begin(), std::ranges::find(bytes, '\0'));

    // A page that may not connect may not have files or CGI answers either.
    if (!Qiv::AdmitsRequest(head)) {
        Qiv::SystemLog(Qiv::Severity::Warning, "refused a request that QIV_ALLOWED_ORIGINS does not admit");
        return RefuseHead(connection, "403 Forbidden");
    }

    const auto key = Qiv::FindHeader(head, "Sec-WebSocket-Key");
    if (key && Qiv::HasToken(Qiv::FindHeader(head, "Connection").value_or(""), "Upgrade"))
        return Upgrade(connection, *key, callback, context);

    const auto request = Qiv::ReadRequestLine(head);
    if (!request)
        return SendError(connection, "500 Server Bad");

    // Any web site may send a request here, and its body must not pass for frames.
    const bool served = Qiv::EqualsNoCase(request->method, "GET") || Qiv::EqualsNoCase(request->method, "HEAD");
    // Set before any answer goes out. Once it is true, the receive loop drops the held bytes and
    // stops calling the parser; after a GET without a body, further requests can still be parsed.
    connection.GetParseState().discarding = !served || AnnouncesBody(head);
    if (!served)
        return;

    std::string target(request->target.substr(0, kMaxTargetSize));
    // Case is ignored and the question mark is required: "/a.CGI?x=1" goes to the callback,
    // "/a.cgi" is looked up as a file.
    if (!strcasestr(target.c_str(), ".cgi?"))
        ServeFile(connection, target);
    else if (callback) {
        // Lent for the call only: head points into the receive buffer, whose bytes may be moved or
        // overwritten afterwards.
        connection.GetParseState().requestHead = head;
        callback(WEBSVR_CGI, &connection, target.data(), static_cast<int>(target.size()), context);
        connection.GetParseState().requestHead = {};
    }
}

void CWebParse::RefuseHead(I_Sock& connection, const std::string& status)
{
    SendError(connection, status);
    connection.UsrQuit();
}

void CWebParse::Upgrade(I_Sock& connection, std::string_view key, WebSvrCallback callback, void** context)
{
    const bool sent = Send(connection, "HTTP/1.1 101 Switching Protocols\r\n"
                                       "Connection:Upgrade\r\n"
                                       "Server:gorvic websocket server\r\n"
                                       "Upgrade:WebSocket\r\n"
                                       "Access-Control-Allow-Credentials:true\r\n"
                                       "Access-Control-Allow-Headers:content-type\r\n"
                                       "Sec-WebSocket-Accept:" +
                                           AcceptValue(key) + "\r\n\r\n");
    // A repeated handshake is answered again but not reported again. After a failed send the
    // connection stays unadmitted, and onParseKey would close it at the first frame.
    if (!sent || connection.GetParseState().admitted)
        return;
    connection.GetParseState().admitted = true;
    // The context must be non-null whenever there is a callback; if it points to null, no opening
    // is reported. The temporary string lives until the call returns.
    if (callback && *context)
        callback(WEBSVR_OPENED, &connection, std::string().data(), 0, context);
}

void CWebParse::ServeFile(I_Sock& connection, std::string_view target) const
{
    const std::string name = getFullFileName(target);
    // Checked on the joined name before the file is opened; a ".." segment gets the same 404 as a
    // missing file.
    const auto file = LeavesRoot(name) ? std::nullopt : Qiv::OpenInputFile(name.c_str());
    if (!file)
        return SendError(connection, "404 not found");

    bool sent = Send(connection, "HTTP/1.1 200 OK\r\nServer: tamr\r\nContent-Length: " + std::to_string(file->size) +
                                     "\r\nContent-type:" + getContentType(target) + "\r\nConnection: Close\r\n\r\n");
    std::string piece;
    // A file of 2500 bytes goes out as 1024, 1024 and 452; for an empty one the head is sent
    // alone.
    for (size_t at = 0; sent && at < file->size; at += piece.size()) {
        piece.resize(std::min(file->size - at, kFilePieceSize));
        sent = Qiv::ReadAt(file->fd.Get(), static_cast<int64_t>(at), piece.data(), std::ssize(piece)) &&
               Send(connection, piece);
    }
    if (!sent)
        connection.UsrQuit(); // or the peer would wait for the rest
}

std::string CWebParse::getFullFileName(std::string_view target) const
{
    if (target == "/")
        return m_root + "/index.html";
    // The query is cut off; without one, npos keeps the whole target. "/a.js?v=2" becomes the root
    // plus "//a.js", and the doubled slash counts as one.
    return m_root + "/" + std::string(target.substr(0, target.find('?')));
}

const char* CWebParse::getContentType(std::string_view target)
{
    constexpr std::pair<std::string_view, const char*> kTypes[] = {
        {".htm", "text/html"},         {".js", "application/x-javascript"}, {".jpg", "application/x-jpg"},
        {".png", "application/x-png"}, {".bmp", "application/x-bmp"},       {".css", "text/css"},
    };
    // The mark may stand anywhere in the target, so ".htm" also covers ".html"; the first match in
    // table order wins.
    for (const auto& [mark, type] : kTypes) {
        if (target.find(mark) != std::string_view::npos)
            return type;
    }
    return "text/xml";
}
