// The IDLINK and RDT libraries, as the SDK runs them.
#pragma once

namespace QivSdk {

// Logs a failure.
bool StartIdLinkLibrary();
void StopIdLinkLibrary();

// Changes with each stop. A session id of an earlier run may by now be another caller's.
unsigned IdLinkRun();

} // namespace QivSdk
