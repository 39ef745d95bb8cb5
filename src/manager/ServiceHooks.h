// The places for running the manager under a service controller. The manager is a plain process and uses none of them.
#pragma once

#include <atomic>

inline constexpr const char* g_szCoreName = "QivIPCCore";
inline std::atomic<bool> g_bServiceRunning = false;

// A thread body that idles for ever.
void* ThreadRun(void* argument);

void CtrlHandler(unsigned long request);
void ServiceMain(int argc, char** argv);

// Starts nothing and returns 0.
int CreateProcessByService(const char* commandLine);
