#include "support/StandInCamera.h"

#include "base/Text.h"

#include <stdexcept>

namespace Qiv::Test {

CStandInCamera::CStandInCamera(std::string_view arguments)
    : m_process(PeerCommand("camera.py", {"--remote=" + std::string(arguments)}))
{
    m_webPort = static_cast<uint16_t>(RunForInt("web_port"));
    m_mediaPort = static_cast<uint16_t>(RunForInt("media_port"));
}

std::string CStandInCamera::Run(std::string_view python)
{
    std::lock_guard lock(m_mutex);
    m_process.WriteLine(python);
    const std::string status = m_process.ReadLine();
    std::string value = PercentDecode(m_process.ReadLine());
    if (status != "ok")
        throw std::runtime_error("the camera failed at " + std::string(python.substr(0, 200)) + "\n" + value);
    return value;
}

void CStandInCamera::Await(std::string_view condition)
{
    const std::string test = "bool(" + std::string(condition) + ")";
    if (!WaitUntil([&] { return Run(test) == "True"; }))
        throw std::runtime_error("the camera never saw " + std::string(condition));
}

std::string PyBytes(ByteView bytes)
{
    return "unquote('" + PercentEncode(AsText(bytes), [](unsigned char c) { return isalnum(c) != 0; }) + "')";
}

std::string PyText(std::string_view text)
{
    return PyBytes(AsBytes(text)) + ".decode(errors='surrogateescape')";
}

} // namespace Qiv::Test
