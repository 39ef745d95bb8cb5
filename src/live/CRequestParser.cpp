#include "live/CRequestParser.h"

#include "base/HttpHead.h"
#include "live/Log.h"

#include <algorithm>
#include <utility>

namespace Qiv::Live {
namespace {

constexpr std::string_view kMethod = "GET";
constexpr std::string_view kBlankLine = "\r\n\r\n";
// A method ends at a space, or with its line.
constexpr std::string_view kMethodEnds = " \n";
constexpr size_t kMethodWithCr = kMethod.size() + 1;
constexpr size_t kMaxPathLength = 127;

// From the first "/" of the request line to the next space.
std::string_view PathOf(std::string_view request)
{
    const std::string_view line = request.substr(0, request.find('\n'));
    const size_t start = line.find('/');
    const size_t end = line.find(' ', start);
    return end == std::string_view::npos ? "" : line.substr(start, std::min(end - start, kMaxPathLength));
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
    if (m_ended)
        return;
    // What was taken goes once for each read, never once for each request.
    m_text.erase(0, m_start);
    m_searched -= m_start;
    m_start = 0;
    m_text.append(received.substr(0, Room()));
}

std::optional<Request> CRequestParser::NextRequest()
{
    if (m_ended || (!m_inRequest && !FindMethod()))
        return std::nullopt;
    const size_t end = m_text.find(kBlankLine, m_searched);
    if (end == std::string::npos) {
        if (m_searched == m_start)
            LIVE_LOG("Head not completed");
        // The last bytes may begin a blank line.
        m_searched = std::max(m_start + 1, m_text.size() - std::min(m_text.size(), kBlankLine.size() - 1));
        return std::nullopt;
    }

    const std::string_view head = std::string_view(m_text).substr(m_start, end - m_start);
    Request request{std::string(PathOf(head)), HeaderOf(head, "Origin"), HeaderOf(head, "Sec-Fetch-Site"),
                    HeaderOf(head, "Host")};
    LogRequest(request.path);
    m_start = m_searched = end + kBlankLine.size();
    m_inRequest = false;
    m_taken = true;
    m_passedEmptyLine = false;
    return request;
}

// Finds the method of the next request, and true when it is a GET that begins at m_start. Another method ends what is
// read: this is how a request's body, or another request's head, is never read as a request.
bool CRequestParser::FindMethod()
{
    for (;;) {
        const size_t end = m_text.find_first_of(kMethodEnds, m_searched);
        if (end == std::string::npos) {
            m_searched = m_text.size();
            // Only the last letters, and a CR after them, can make the method: what comes before them is passed over
            // before a first request, and is another method after it.
            if (!m_taken)
                m_start = std::max(m_start, m_text.size() - std::min(m_text.size(), kMethodWithCr));
            else if (m_text.size() - m_start > kMethodWithCr)
                End();
            return false;
        }
        std::string_view method = std::string_view(m_text).substr(m_start, end - m_start);
        if (m_text[end] == '\n' && method.ends_with('\r'))
            method.remove_suffix(1);
        if (method.empty() && m_text[end] == '\n') { // an empty line, which may come before a request
            if (!std::exchange(m_passedEmptyLine, true))
                LIVE_LOG("ParseReq error!");
            m_start = m_searched = end + 1;
            continue;
        }
        if (m_taken ? method != kMethod : !method.ends_with(kMethod)) {
            End();
            return false;
        }
        m_start += method.size() - kMethod.size();
        m_searched = m_start;
        m_inRequest = true;
        return true;
    }
}

void CRequestParser::End()
{
    LIVE_LOG("Not support method");
    m_ended = true;
    m_text.clear();
    m_text.shrink_to_fit();
    m_start = m_searched = 0;
}

} // namespace Qiv::Live
