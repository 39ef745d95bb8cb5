/*
 * Starts the camera's process through the base class, then asks it for its two ports.
 */
#include "support/StandInCamera.h"

namespace Qiv::Test {

CStandInCamera::CStandInCamera(std::string_view arguments) : CRemotePeer("camera.py", arguments)
{
    m_webPort = static_cast<uint16_t>(RunForInt("web_port"));
    m_mediaPort = static_cast<uint16_t>(RunForInt("media_port"));
}

} // namespace Qiv::Test
