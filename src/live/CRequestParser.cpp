#include "live/CRequestParser.h"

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

// Header lines and query strings can carry the browser's cookies and tokens, so only the path is logged.
void LogRequest(std::string_view path)
{
    const auto end = std::ranges::find_if(path, [](char c) { return c == '?' || c < ' '; });
    LIVE_LOG("request:GET %.*s", static_cast<int>(end - path.begin()), path.data());
}

} // namespace

std::optional<std::string> CRequestParser::NextPath()
{
    if (!SkipToRequest())
        return std::nullopt;
    const size_t end = m_text.find(kBlankLine, m_searched);
    if (end == std::string::npos) {
        if (m_searched == 0)
            LIVE_LOG("Head not completed");
        m_searched = m_text.size() - (kBlankLine.size() - 1);
        return std::nullopt;
    }

    std::string path(PathOf(std::string_view(m_text).substr(0, end)));
    LogRequest(path);
    m_text.erase(0, end + kBlankLine.size());
    m_searched = 0;
    return path;
}

// Drops what comes before the first "GET". False when there is none.
bool CRequestParser::SkipToRequest()
{
    const size_t start = m_text.find(kMethod);
    if (start != std::string::npos) {
        if (std::string_view(m_text).substr(0, start).find(kBlankLine) != std::string_view::npos)
            LIVE_LOG("ParseReq error!");
        m_text.erase(0, start);
        return true;
    }
    if (m_text.size() > kMethod.size()) {
        LIVE_LOG("Not support method");
        m_text.erase(0, m_text.size() - (kMethod.size() - 1)); // The last letters may begin a request.
    }
    return false;
}

} // namespace Qiv::Live
