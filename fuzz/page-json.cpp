// The page's JSON: any member read as any type.
#include "base/Bytes.h"
#include "websocket/PageJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto root = Qiv::CPageObject::Parse(Qiv::AsText({data, size}));
    for (const auto& object : {root, root.Object("a")}) {
        object.Int("a");
        object.UInt("a");
        object.UInt64("a");
        object.Text("a");
    }
    return 0;
}
