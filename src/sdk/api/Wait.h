#pragma once

#include "base/Bytes.h"
#include "qiv/sdk.h"

#include <functional>
#include <optional>
#include <stop_token>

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

// Or such a program has each live record handed over as it is stored, on the thread that received it, which spares a
// thread's waking for each. The record is what QivSdk_GetRawData or QivSdk_GetAudioData would give: the header and
// the data behind it. A sink must not block. An empty sink ends the handing over; when the call returns, no call of
// the sink that it replaced is running. False when the handle is not valid. Records are still stored for the getters.
using MediaSink = std::function<void(const QIVDEC_DATA& header, Qiv::ByteView data)>;
bool SetLiveVideoSink(QIVHANDLE handle, MediaSink sink);
bool SetLiveAudioSink(QIVHANDLE handle, MediaSink sink);

// For a login that failed because nothing answered, as a camera that still starts does not: the SDK goes on logging
// in, as it does after a lost connection, with a growing pause between tries, until the session is up, a host answers
// and does not take the login (it refuses, or is no camera), or the handle is logged out or released. Each try posts
// RECONNECT_EVENT. False when the handle is not valid.
bool KeepLoggingIn(QIVHANDLE handle, int timeout);

/// The result of the try that a host answered and that ended KeepLoggingIn's tries without a session, such as
/// QIVCMDRET_DEV_REFUSED_2 for a refused password. Nothing while the tries go on, once the session has come up, or for
/// a handle that is not valid.
std::optional<int> LoginGivenUp(QIVHANDLE handle);

} // namespace QivSdk
