// Which notification makes which event, and how an event's data is drawn from the camera's state.
#pragma once

#include "qiv/events.h"
#include "sdk/camera/protocol/CCameraState.h"

#include <optional>

namespace QivSdk {

// What the connection events report beside the camera's own state.
struct SessionState {
    uint32_t loginState;
    uint32_t isMediaOnLine;
};

// The event that a notification with this frame command raises.
std::optional<int32_t> EventOf(uint32_t notification);

// False, and the record is left alone, for an id that has no data at this moment.
bool FillEvent(int32_t id, const Protocol::CCameraState::CSnapshot& camera, const SessionState& session,
               QIVEVET_DATA& record);

} // namespace QivSdk
