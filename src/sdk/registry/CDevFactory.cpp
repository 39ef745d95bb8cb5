#include "sdk/registry/CDevFactory.h"

#include <array>
#include <atomic>

namespace QivSdk {
namespace {

std::array<std::atomic<CDevFactory::Maker>, DEVTYPE_NVR + 1> gMakers;

bool IsKnown(DEVTYPE type)
{
    return static_cast<size_t>(type) < gMakers.size();
}

} // namespace

void CDevFactory::SetMaker(DEVTYPE type, Maker maker)
{
    if (IsKnown(type))
        gMakers[type] = maker;
}

CApiRef* CDevFactory::CreateDev(DEVTYPE type)
{
    const Maker maker = IsKnown(type) ? gMakers[type].load() : nullptr;
    return maker ? maker() : nullptr;
}

void CDevFactory::DeleteDev(CApiRef* device)
{
    delete device;
}

} // namespace QivSdk
