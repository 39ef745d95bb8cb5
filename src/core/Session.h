// What the core remembers of the camera.
#pragma once

#include "base/CGuarded.h"
#include "qiv/camera.h"

#include <string>

class I_Sock;

namespace Qiv {

struct Session {
    // From the latest login, whatever came of it.
    std::string loginResult; // the answer to the page's own logIn command
    std::string devId;

    // From the latest login that the camera accepted.
    std::string ip;
    unsigned webPort = 0;
    std::string usr;
    std::string pwd;
    const I_Sock* suppliedBy = nullptr; // the only connection that may be told `usr` and `pwd`
    int privilege = 0;
    bool hasAudio = false;
    std::string productInfo;
    tagIpcProfileMsg profile{};
    bool videoOpen = false; // since the page's open, until its close or the device goes: nothing to record before

    // From the latest event of each kind. These outlast logins.
    int alarmType = -1; // -1 while no alarm is on
    std::string presetPoints;
    std::string cruiseMaps;
    std::string modelName;
};

using SharedSession = CGuarded<Session>;

} // namespace Qiv
