#pragma once

#include "sdk/net/HttpResults.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace QivSdk {

// Puts one HTTP response together from the bytes of a connection, however they are cut. It has no socket and no clock.
class CHttpResponse {
public:
    explicit CHttpResponse(size_t bodyLimit = HTTP_MAX_CONTENT_LEN);

    // Takes the connection's next bytes. Those behind the response's end are ignored.
    void Feed(std::span<const uint8_t> bytes);
    // The peer closed the connection in good order.
    void Close();

    // Nothing while more is expected; then the body's length or a code of HttpResults.h.
    std::optional<int> Result() const { return m_result; }

    bool HasHeader() const { return m_state != State::Header; }
    // 0 without a readable status line.
    int Status() const { return m_status; }
    // The body so far, with its chunks joined.
    std::string& Body() { return m_body; }

private:
    enum class State { Header, SizedBody, BodyUntilClose, ChunkSize, ChunkData, ChunkEnd };

    void Step(std::string_view& input);
    std::optional<std::string> Collect(std::string_view& input, std::string_view terminator, size_t limit);
    bool TakeBody(std::string_view& input);
    void ReadHeader(std::string_view& input);
    bool ParseResponseHeader(std::string_view header);
    void ReadChunkSize(std::string_view& input);
    void ReadChunkEnd(std::string_view& input);
    void Complete() { m_result = static_cast<int>(m_body.size()); }
    void FailChunkData();
    void FailTooLong();

    size_t m_bodyLimit;
    State m_state = State::Header;
    std::string m_text;    // The header or line being collected.
    size_t m_expected = 0; // What is left of the announced body or chunk.
    int m_status = 0;
    std::string m_body;
    std::optional<int> m_result;
};

} // namespace QivSdk
