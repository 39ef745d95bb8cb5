#include "live/CRequestParser.h"

#include "base/HttpHead.h"
#include "live/Log.h"

#include <algorithm>

namespace Qiv::Live {
namespace {

constexpr std::string_view kMethod = "GET";
constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr size_t kMaxPathLength = 127;

std::string_view PathOf(std::string_view request)
{
    const size_t start = request.find('/');
    const size_t end = request.find(' ', start);
    return end == std::string_view::npos ? "" : request.substr(start, std::min(end - start, kMaxPathLength));
}

std::optional<std::string> HeaderOf(std::string_view head, std::string_view name)
{
    const auto value = FindHeader(head, name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Header lines and query strings can carry the browser's cookies and tokens, so only the path is logged.
void LogRequest(std::string_view path)
{
    const auto end = std::ranges::find_if(path, [](char c) { return c == '?' || c < ' '; });
    LIVE_LOG("request:GET %.*s", static_cast<int>(end - path.begin()), path.data());
}

} // namespace

void CRequestParser::Append(std::string_view received)
{
    // What was taken goes once for each read, never once for each request.
    m_text.erase(0, m_start);
    m_searched -= m_start;
    m_start = 0;
    m_text.append(received.substr(0, Room()));
}

std::optional<Request> CRequestParser::NextRequest()
{
    if (!SkipToRequest())
        return std::nullopt;
    const size_t end = m_text.find(kBlankLine, m_searched);
    if (end == std::string::npos) {
        if (m_searched == m_start)
            LIVE_LOG("Head not completed");
        // The last bytes may begin a blank line.
        m_searched = std::max(m_start, m_text.size() - (kBlankLine.size() - 1));
        return std::nullopt;
    }

    const std::string_view head = std::string_view(m_text).substr(m_start, end - m_start);
    Request request{std::string(PathOf(head)), HeaderOf(head, "Origin"), HeaderOf(head, "Sec-Fetch-Site")};
    LogRequest(request.path);
    m_start = m_searched = end + kBlankLine.size();
    return request;
}

// Passes over what comes before the first "GET". False when there is none.
bool CRequestParser::SkipToRequest()
{
    const size_t start = m_text.find(kMethod, m_start);
    if (start != std::string::npos) {
        if (std::string_view(m_text).substr(m_start, start - m_start).find(kBlankLine) != std::string_view::npos)
            LIVE_LOG("ParseReq error!");
        m_start = start;
        m_searched = std::max(m_searched, start);
        return true;
    }
    if (m_text.size() - m_start > kMethod.size()) {
        LIVE_LOG("Not support method");
        m_start = m_text.size() - (kMethod.size() - 1); // The last letters may begin a request.
        m_searched = std::max(m_searched, m_start);
    }
    return false;
}

} // namespace Qiv::Live
