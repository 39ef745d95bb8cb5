// The ports that a core draws, and what it tells the manager about them.
#pragma once

#include <functional>

// A port for the page's WebSocket, from 6024 to 11023. Not tested for being free.
unsigned short GenPort();

// Tells the manager that this core listens. Beware: true means that it FAILED.
bool TellCoreManagerReady(unsigned short managerPort, unsigned short bindPort, unsigned long long groupId);

namespace Qiv {

// Takes the secret that the manager gave this core out of the environment, to send it with every notice. Call it
// before any thread starts.
void KeepManagerSecret();

void TellCoreManagerLeaving(unsigned short managerPort, unsigned short bindPort, unsigned groupId);

// A port from 20000 to 25999 for the live stream, and a number from 30000 to 35999 that is only reported.
unsigned short GenLivePort();
unsigned short GenRtmpPort();

// Draws ports until `bind` takes one, and returns that. 0 when it has refused a great many.
unsigned short BindSomePort(unsigned short (*draw)(), const std::function<bool(unsigned short)>& bind);

} // namespace Qiv
