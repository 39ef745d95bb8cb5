// An answer to the LAN search.
#include "sdk/camera/protocol/CDevSearch.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto node = QivSdk::CDevSearch::ParseAnswer({data, size});
    // A length of sizeof or more means that the terminator is missing: mac has 16 bytes, so at
    // most 15 characters.
    if (node && (strlen(node->mac) >= sizeof node->mac || strlen(node->name) >= sizeof node->name ||
                 strlen(node->uid) >= sizeof node->uid || QivSdk::AddressText(*node).empty()))
        abort();
    return 0;
}
