/*
 * Parses an HTTP response as a state machine that is fed bytes in pieces of any size. Feed calls
 * Step until the input is used up or a result is set, and each state consumes its part of the
 * input and picks the next state. The header decides between a body of known length, one that
 * lasts until the connection closes, and chunks, which cycle through size, data and end. Once set,
 * the result is final, and later input or a close changes nothing.
 */
#include "sdk/net/CHttpResponse.h"

#include "base/Bytes.h"
#include "base/CQivLog.h"
#include "base/HttpHead.h"
#include "base/Text.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace QivSdk {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr size_t kMaxHeader = 15360;
constexpr size_t kMaxChunkLine = 63 + kLineEnd.size();
constexpr int kHex = 16;

} // namespace

// Capped at INT_MAX because Complete returns the body's length as an int.
CHttpResponse::CHttpResponse(size_t bodyLimit) : m_bodyLimit(std::min<size_t>(bodyLimit, INT_MAX)) {}

void CHttpResponse::Feed(std::span<const uint8_t> bytes)
{
    for (std::string_view input = Qiv::AsText(bytes); !input.empty() && !m_result;)
        Step(input);
}

void CHttpResponse::Close()
{
    if (m_result)
        return;
    // Only a body without an announced length may end this way; in the other states the response
    // is cut short.
    if (m_state == State::BodyUntilClose)
        Complete();
    else if (m_state == State::Header || m_state == State::SizedBody)
        m_result = kHttpRecvFailed;
    else
        FailChunkData();
}

void CHttpResponse::Step(std::string_view& input)
{
    switch (m_state) {
    case State::Header:
        return ReadHeader(input);
    case State::SizedBody:
        if (TakeBody(input))
            Complete();
        return;
    case State::BodyUntilClose:
        // m_expected is what the limit still allows. With 2 left, 2 bytes are taken and the state
        // stays, while 3 fail and none is added.
        if (input.size() > m_expected)
            return FailTooLong();
        TakeBody(input);
        return;
    case State::ChunkSize:
        return ReadChunkSize(input);
    case State::ChunkData:
        if (TakeBody(input))
            m_state = State::ChunkEnd;
        return;
    case State::ChunkEnd:
        return ReadChunkEnd(input);
    }
}

// Moves input to m_text until it ends with `terminator` or holds `limit` bytes. Hands it over in either case.
std::optional<std::string> CHttpResponse::Collect(std::string_view& input, std::string_view terminator, size_t limit)
{
    while (!input.empty()) {
        m_text += input.front();
        input.remove_prefix(1);
        // Unfinished text stays in m_text for the next Feed. As the limit can also end the
        // collecting, callers must check for the terminator.
        if (m_text.ends_with(terminator) || m_text.size() == limit)
            return std::exchange(m_text, {});
    }
    return std::nullopt;
}

// Returns whether all that was expected has come.
bool CHttpResponse::TakeBody(std::string_view& input)
{
    // Takes the smaller of the input and what is expected, and leaves the rest for the next state.
    const std::string_view taken = input.substr(0, m_expected);
    m_body += taken;
    m_expected -= taken.size();
    input.remove_prefix(taken.size());
    return m_expected == 0;
}

void CHttpResponse::ReadHeader(std::string_view& input)
{
    const auto header = Collect(input, kHeaderEnd, kMaxHeader);
    if (!header)
        return;
    if (!header->ends_with(kHeaderEnd)) {
        QIV_LOG_ERROR("http response header is too long(>16k) or error!");
        m_result = kHttpBadMessage;
    } else if (!ParseResponseHeader(*header)) {
        QIV_LOG_ERROR("failed to call ParseResponseHeader()");
        m_result = kHttpBadMessage;
    }
}

bool CHttpResponse::ParseResponseHeader(std::string_view header)
{
    m_status = Qiv::ReadStatus(header);
    const auto framing = Qiv::ReadBodyFraming(header);
    if (!framing)
        return false;
    // An absent length compares as less than any limit, so it passes.
    if (framing->length > m_bodyLimit) {
        QIV_LOG_ERROR("httpContent is too long!,please set HTTP_MAX_CONTENT_LEN");
        return false;
    }

    // Chunks win over a length. The test is for the presence of a length, so an announced 0 is a
    // sized body.
    m_state = framing->chunked ? State::ChunkSize : framing->length ? State::SizedBody : State::BodyUntilClose;
    m_expected = framing->length.value_or(m_bodyLimit);
    // Finished here, since Feed takes no step without input and might wait for bytes that never
    // come.
    if (m_state == State::SizedBody && m_expected == 0)
        Complete();
    return true;
}

void CHttpResponse::ReadChunkSize(std::string_view& input)
{
    const auto line = Collect(input, kLineEnd, kMaxChunkLine);
    if (!line)
        return;

    // What follows the digits, such as an extension, is ignored.
    const std::string_view text = Qiv::Trim(*line);
    // "1a;x=1" gives 26.
    const auto size =
        Qiv::ParseNumber<uint64_t>(text.substr(0, text.find_first_not_of("0123456789abcdefABCDEF")), kHex);
    if (!size || !line->ends_with(kLineEnd)) {
        QIV_LOG_ERROR("http chunk head error1");
        m_result = kHttpBadChunk;
    } else if (*size == 0) {
        // The last chunk ends the response at once; trailer lines behind it are not read.
        Complete();
    } else if (*size > m_bodyLimit - m_body.size()) {
        FailTooLong();
    } else {
        m_expected = *size;
        m_state = State::ChunkData;
    }
}

void CHttpResponse::ReadChunkEnd(std::string_view& input)
{
    const auto end = Collect(input, kLineEnd, kLineEnd.size());
    // No value means that a byte is still to come, which is not an error.
    if (end == kLineEnd)
        m_state = State::ChunkSize;
    else if (end)
        FailChunkData();
}

void CHttpResponse::FailChunkData()
{
    QIV_LOG_ERROR("http chunk head error2");
    m_result = kHttpBadChunk;
}

void CHttpResponse::FailTooLong()
{
    QIV_LOG_ERROR("HTTP_MAX_CONTENT_LEN is too small");
    m_result = kHttpBadMessage;
}

} // namespace QivSdk
