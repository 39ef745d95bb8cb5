#pragma once

#include "sdk/registry/CApiRef.h"

namespace QivSdk {

// Makes the device object for a device type. The device classes lie above the registry, so their makers are handed in.
class CDevFactory {
public:
    using Maker = CApiRef* (*)();

    // From now on `maker` makes the devices of `type`. Any thread may call it, any number of times.
    static void SetMaker(DEVTYPE type, Maker maker);

    template <class Device>
    static void Register(DEVTYPE type)
    {
        SetMaker(type, []() -> CApiRef* { return new Device; });
    }

    // A new object that the caller owns, or null for a type without a maker.
    static CApiRef* CreateDev(DEVTYPE type);
    static void DeleteDev(CApiRef* device);
};

} // namespace QivSdk
