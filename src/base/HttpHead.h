// Reading the head of an HTTP request or response. Names and tokens match in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Qiv {

// The size of the head that `bytes` begins with, through its empty line. Nothing while that has not arrived.
std::optional<size_t> FindHeadEnd(std::string_view bytes);

// The value of the first header of that name, without the blanks around it.
std::optional<std::string_view> FindHeader(std::string_view head, std::string_view name);

// Whether a comma-separated value lists the token.
bool HasToken(std::string_view value, std::string_view token);

struct RequestLine {
    std::string_view method;
    std::string_view target;
};

// Nothing when the first line has fewer than two words.
std::optional<RequestLine> ReadRequestLine(std::string_view head);

// A response's status code; 0 without a readable status line.
int ReadStatus(std::string_view head);

// How the end of the body will show.
struct BodyFraming {
    bool chunked = false;
    std::optional<uint64_t> length;
};

// Nothing for a length that is no number, or for two that differ.
std::optional<BodyFraming> ReadBodyFraming(std::string_view head);

} // namespace Qiv
