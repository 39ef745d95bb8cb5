#include "sdk/camera/protocol/Results.h"

#include "qiv/types.h"

#include <span>

namespace QivSdk::Protocol {
namespace {

struct Mapping {
    int camera;
    int sdk;
};

constexpr Mapping kCgiResults[] = {
    {0, QIVCMDRET_OK},
    {-1, QIVCMDRET_ARGS_ERROR},
    {-2, QIVCMDRET_DEV_REFUSED_2},
    {-3, QIVCMDRET_NO_PERMITTION},
    {-4, QIVCMDRET_FAILED},
    {kCgiTimedOut, QIVCMDRET_NOT_SENT},
    {-6, QIVCMDRET_DEV_REFUSED_9},
    {-8, QIVCMDRET_DEV_REFUSED_11},
};

constexpr Mapping kLoginResults[] = {
    {0, QIVCMDRET_OK},
    {-1, QIVCMDRET_ARGS_ERROR},
    {-2, QIVCMDRET_DEV_REFUSED_3},
    {-4, QIVCMDRET_DEV_REFUSED_2},
    {-5, QIVCMDRET_DEV_REFUSED_2},
    {-7, QIVCMDRET_DEV_REFUSED_11},
};

int Map(std::span<const Mapping> table, int result)
{
    for (const Mapping& row : table) {
        if (row.camera == result)
            return row.sdk;
    }
    return QIVCMDRET_UNKNOWN;
}

} // namespace

int CGIResultParse(int result)
{
    return Map(kCgiResults, result);
}

int LoginResultParse(int result)
{
    return Map(kLoginResults, result);
}

} // namespace QivSdk::Protocol
