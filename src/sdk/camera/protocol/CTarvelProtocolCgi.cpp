// CGI over HTTP, and files to and from the camera.
#include "sdk/camera/protocol/CTarvelProtocol.h"

#include "base/CQivLog.h"
#include "base/CTick.h"
#include "base/SdkText.h"
#include "base/Text.h"
#include "sdk/camera/protocol/Payloads.h"
#include "sdk/camera/protocol/Results.h"
#include "sdk/camera/protocol/Timing.h"
#include "sdk/camera/protocol/Wire.h"
#include "sdk/net/HttpRequest.h"

namespace QivSdk::Protocol {

using namespace H264;

namespace {

constexpr std::string_view kCgiPath = "cgi-bin/CGIProxy.fcgi?";
constexpr size_t kMaxCgiUrl = 2047;
constexpr std::string_view kJpegStart = "\xFF\xD8";

// Makes an HTTP request known to the protocol's owner for as long as it lives.
class CAutoMngCgi {
public:
    CAutoMngCgi(HttpRequest& request, const Callbacks& owner) : m_request(request), m_owner(owner)
    {
        m_owner.cgiManager(CGIMNG_ADD, &m_request);
    }
    ~CAutoMngCgi() { m_owner.cgiManager(CGIMNG_REMOVE, &m_request); }
    CAutoMngCgi(const CAutoMngCgi&) = delete;
    CAutoMngCgi& operator=(const CAutoMngCgi&) = delete;

private:
    HttpRequest& m_request;
    const Callbacks& m_owner;
};

int KeepBody(int length, const char* body, std::string& kept)
{
    if (length < 1)
        return length == kHttpBadUrl ? QIVCMDRET_ARGS_ERROR : QIVCMDRET_FAILED;
    kept.assign(body, static_cast<size_t>(length));
    return QIVCMDRET_OK;
}

int Get(HttpRequest& request, const std::string& url, int64_t timeout, std::string& reply)
{
    char* body = nullptr;
    const int length = request.GetRequest(url.c_str(), &body, std::max<int64_t>(timeout, 0));
    return KeepBody(length, body, reply);
}

bool IsPatch(const char* path)
{
    std::string name = SearchFileName(path);
    return std::string_view(StrToUpper(name.data())).find("PATCH") != std::string_view::npos;
}

} // namespace

CgiRoad CTarvelProtocol::GetRoad() const
{
    return m_tNetParam.Get().connectType == static_cast<int>(CgiRoad::InChannel) ? CgiRoad::InChannel : CgiRoad::Http;
}

void CTarvelProtocol::SetRoad(CgiRoad road)
{
    m_tNetParam.Update([road](tagUsrInfo& info) { info.connectType = static_cast<int>(road); });
}

std::string CTarvelProtocol::HttpRoot() const
{
    const tagUsrInfo info = m_tNetParam.Get();
    return Qiv::Format("http://%s:%d/", info.url, info.webPort);
}

std::string CTarvelProtocol::FillUrl(CgiRoad road, std::string_view command) const
{
    const tagUsrInfo info = m_tNetParam.Get();
    const std::string query =
        "usr=" + URL_Encode(info.usr) + "&pwd=" + URL_Encode(info.pwd) + "&" + std::string(command);
    return road == CgiRoad::Http ? HttpRoot().append(kCgiPath).append(query) : query;
}

int CTarvelProtocol::SendCgi(CgiRoad /*road*/, std::string_view command, int timeout, std::string& reply)
{
    if (!HasHttpAddress())
        return QIVCMDRET_SEND_FAILED;
    const std::string url = FillUrl(CgiRoad::Http, command);
    if (url.size() > kMaxCgiUrl)
        return QIVCMDRET_ARGS_ERROR;
    HttpRequest request;
    const CAutoMngCgi registration(request, m_callbacks);
    return Get(request, url, timeout, reply);
}

// A camera with two ports is not asked.
void CTarvelProtocol::GetSWFlag(const std::stop_token& stop)
{
    m_bIsEncrypt = false;
    const tagUsrInfo info = m_tNetParam.Get();
    if (info.mediaPort != 0 && info.mediaPort != info.webPort) {
        m_bAnnouncedEncrypt = false;
        return;
    }

    HttpRequest request;
    const std::stop_callback quitOnStop(stop, [&request] { request.UserQuit(); });
    std::string reply;
    Get(request, HttpRoot().append(kCgiPath).append("cmd=getSWFlag"), Ticks(kProbeLimit).count(), reply);
    m_bIsEncrypt = AnnouncesEncryption(reply);
    if (!reply.empty())
        m_bAnnouncedEncrypt = m_bIsEncrypt.load();
}

bool CTarvelProtocol::AnnouncesEncryption(std::string_view reply)
{
    constexpr std::string_view kTag = "<flag>";
    const size_t tag = reply.find(kTag);
    const size_t third = tag + kTag.size() + 2;
    return tag != std::string_view::npos && third < reply.size() && reply.find('<', tag + 1) > third &&
           (reply[third] & 1) != 0;
}

int CTarvelProtocol::SnapPicture(int timeout, size_t limit, std::string& picture)
{
    std::string body;
    if (const int result = GetPicture(FillUrl(CgiRoad::Http, "cmd=snapPicture2"), timeout, limit, body))
        return result;
    if (!body.starts_with(kJpegStart))
        return FetchLinkedPicture(body, limit, picture);
    picture = std::move(body);
    return QIVCMDRET_OK;
}

int CTarvelProtocol::FetchLinkedPicture(std::string_view page, size_t limit, std::string& picture)
{
    // The root ends in the slash that the link begins with: a camera that routes by path knows only one.
    const auto link = FindPictureLink(page);
    return link ? GetPicture(HttpRoot().append(link->substr(1)), Ticks(kPictureLinkLimit).count(), limit, picture)
                : QIVCMDRET_FAILED;
}

int CTarvelProtocol::GetPicture(const std::string& url, int timeout, size_t limit, std::string& body)
{
    if (!HasHttpAddress())
        return QIVCMDRET_FAILED;
    HttpRequest request;
    request.SetBodyLimit(std::max(limit, HTTP_MAX_CONTENT_LEN));
    const CAutoMngCgi registration(request, m_callbacks);
    return Get(request, url, timeout, body) == QIVCMDRET_OK && request.StatusIsSuccess() ? QIVCMDRET_OK
                                                                                         : QIVCMDRET_FAILED;
}

int CTarvelProtocol::FwUpgrade(int timeout, const char* path, const std::stop_token& cancel, std::string& reply)
{
    HttpRequest request;
    const int result = PostFile(request, "cmd=fwUpgrade", timeout, path, cancel, reply);

    // Full firmware may restart the camera before it has answered.
    const bool restarted = request.WasSent() && request.GetLastResult() == kHttpRecvFailed && request.GetStatus() == 0;
    if (!restarted || IsPatch(path))
        return result;
    reply = Qiv::Format("<CGI_Result><result>%d</result></CGI_Result>", kCgiTimedOut);
    return QIVCMDRET_OK;
}

int CTarvelProtocol::ImportConfig(int timeout, const char* path, const std::stop_token& cancel, std::string& reply)
{
    HttpRequest request;
    return PostFile(request, "cmd=importConfig", timeout, path, cancel, reply);
}

int CTarvelProtocol::PostFile(HttpRequest& request, std::string_view command, int timeout, const char* path,
                              const std::stop_token& cancel, std::string& reply)
{
    if (!HasHttpAddress())
        return QIVCMDRET_SEND_FAILED;
    const std::stop_callback quitOnCancel(cancel, [&request] { request.UserQuit(); });
    char* body = nullptr;
    const int length =
        request.PostRequest(FillUrl(CgiRoad::Http, command).c_str(), path, 0, &body, std::max(timeout, 0), QIV_FALSE);
    return KeepBody(length, body, reply);
}

int CTarvelProtocol::SendUpdataFile(const Qiv::InputFile& file, const std::stop_token& cancel)
{
    if (file.size > UINT32_MAX)
        return QIVCMDRET_FAILED;
    const auto size = static_cast<uint32_t>(file.size);
    uint32_t offset = 0;
    do {
        char piece[kImportPieceSize];
        const uint32_t length = std::min<uint32_t>(sizeof piece, size - offset);
        const uint32_t head[] = {size, offset, length};
        if (cancel.stop_requested() || !Qiv::ReadAt(file.fd.Get(), offset, piece, length) || !IsLoggedIn() ||
            !m_control.Send(CONTROL_MSG_IMPORT_PIECE, {Qiv::BytesOf(head), Qiv::AsBytes(piece, length)}))
            return QIVCMDRET_FAILED;
        offset += length;
    } while (offset < size);
    return QIVCMDRET_OK;
}

} // namespace QivSdk::Protocol
