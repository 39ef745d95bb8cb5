// What the C functions have in common. They check their arguments and pass them on to the process's library.
#pragma once

#include "idlink/session/CLibrary.h"

namespace Qiv::IdLink {

inline CLibrary& Library()
{
    return CLibrary::Instance();
}

template <class T>
void SetOption(T Options::*option, const std::type_identity_t<T>& value)
{
    Library().Configure([&](Options& options) { options.*option = value; });
}

// Whether a caller's pointer and length can stand for bytes.
inline bool AreBytes(const void* data, int length)
{
    return length == 0 || (data && length > 0);
}

inline ByteView Given(const char* data, int length)
{
    return AsBytes(data, static_cast<size_t>(length));
}

inline std::span<uint8_t> ToFill(char* buffer, int size)
{
    return {reinterpret_cast<uint8_t*>(buffer), static_cast<size_t>(size)};
}

} // namespace Qiv::IdLink
