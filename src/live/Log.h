#pragma once

#include "platform/SystemLog.h"

// The live server's lines go to the system log as warnings. None is written for each frame.
#define LIVE_LOG(...) ::Qiv::SystemLog(::Qiv::Severity::Warning, __VA_ARGS__)
