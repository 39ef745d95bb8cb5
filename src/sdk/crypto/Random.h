#pragma once

#include <cstddef>
#include <span>

namespace QivSdk {

// Fills `bytes` from the operating system's cryptographically strong source.
void FillRandom(std::span<std::byte> bytes);

// An integer, or an array of them, with every bit drawn from that source.
template <class T>
T Random()
{
    T value{};
    FillRandom(std::as_writable_bytes(std::span(&value, 1)));
    return value;
}

} // namespace QivSdk
