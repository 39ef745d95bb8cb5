// Waits on RDT channels that a stop can end, so that a C++ caller of rdt.h need not poll.
#pragma once

#include "base/Clock.h"

#include <cstdint>
#include <stop_token>

namespace Qiv::IdLink {

// RDT_Create, for which a stop acts as RDT_Create_Exit.
int CreateRdt(int sid, int timeoutMs, uint8_t channel, const std::stop_token& stop);

// These two take nothing and say nothing. They also return when the channel has closed or does not exist.
void AwaitRdtReadable(int id, Deadline deadline, const std::stop_token& stop);
void AwaitRdtBacklog(int id, size_t atMost, Deadline deadline, const std::stop_token& stop);

} // namespace Qiv::IdLink
