#pragma once

namespace QivSdk {

// Logs the path behind a descriptor. 0 when it has one, -1 when it is closed, a socket or a pipe.
int get_pathname_from_fd(int fd);

// Does so for the descriptors below `count`: an aid in finding leaks.
void LogAllFdUsage(int count);

} // namespace QivSdk
