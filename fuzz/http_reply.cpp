// A reply must give the same result whether it comes whole or in pieces, and never more than the limit.
#include "base/CQivLog.h"
#include "sdk/net/CHttpResponse.h"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kLimit = 200;
    setLogLevel(kLogSilent);
    const std::span bytes(data, size);

    QivSdk::CHttpResponse whole(kLimit);
    whole.Feed(bytes);
    whole.Close();

    QivSdk::CHttpResponse cut(kLimit);
    for (size_t at = 0, step = 1 + size % 7; at < size; at += step)
        cut.Feed(bytes.subspan(at, std::min(step, size - at)));
    cut.Close();

    if (!whole.Result() || whole.Result() != cut.Result() || cut.Body().size() > kLimit ||
        (whole.Result() >= 0 && whole.Body() != cut.Body()))
        std::abort();
    return 0;
}
