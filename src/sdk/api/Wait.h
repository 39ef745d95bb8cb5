#pragma once

#include <stop_token>

#include "qiv/sdk.h"

// The C interface's getters never block. Programs that link the static SDK can sleep here until one has something.
//
// Each wait takes nothing and has no timer. It returns true when the getter is worth calling, and false on a stop,
// when the handle is not valid, or as soon as its release begins. The handle need not be logged in.
// A wait for media stays with the source, live or playback, that it began on.

namespace QivSdk {

/// For QivSdk_GetRawData, which may still give nothing while the stream waits for a key frame.
bool WaitForVideo(QIVHANDLE handle, const std::stop_token& stop);

/// For QivSdk_GetAudioData.
bool WaitForAudio(QIVHANDLE handle, const std::stop_token& stop);

/// For QivSdk_GetEvent, which may still give nothing when the event has no data.
bool WaitForEvent(QIVHANDLE handle, const std::stop_token& stop);

} // namespace QivSdk
