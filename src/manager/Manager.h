// The manager: starts a core for each page that asks, and tells the page where that core listens.
#pragma once

#include "qiv/websocket.h"

// Serves pages and cores until SIGINT or SIGTERM. Returns the program's exit code.
int ServiceWork();

// The manager's WebSvrCallback.
int DelegateMethod(int type, I_Sock* connection, char* data, int length, void** context);
