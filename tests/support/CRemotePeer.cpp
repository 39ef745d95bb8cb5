/*
 * Drives a Python process by a line protocol: one line of code goes out, and a status line and a
 * percent-encoded value come back.
 */
#include "support/CRemotePeer.h"

#include "base/Text.h"

#include <stdexcept>

namespace Qiv::Test {

CRemotePeer::CRemotePeer(std::string_view script, std::string_view arguments)
    : m_process(PeerCommand(script, {"--remote=" + std::string(arguments)}))
{}

std::string CRemotePeer::Run(std::string_view python, std::chrono::milliseconds limit)
{
    // The lock spans the question and both answer lines, so that no thread reads another's reply.
    std::lock_guard lock(m_mutex);
    m_process.WriteLine(python);
    const std::string status = m_process.ReadLine(limit);
    // Read even after a failure, or it would pass for the next call's status.
    std::string value = PercentDecode(m_process.ReadLine());
    if (status != "ok")
        throw std::runtime_error("the stand-in failed at " + std::string(python.substr(0, 200)) + "\n" + value);
    return value;
}

void CRemotePeer::Await(std::string_view condition)
{
    const std::string test = "bool(" + std::string(condition) + ")";
    if (!WaitUntil([&] { return Run(test) == "True"; }))
        throw std::runtime_error("the stand-in never saw " + std::string(condition));
}

std::string PyBytes(ByteView bytes)
{
    // Encoding all but letters and digits keeps quotes and line feeds out of the command: a'b
    // becomes unquote('a%27b').
    return "unquote('" + PercentEncode(AsText(bytes), [](unsigned char c) { return isalnum(c) != 0; }) + "')";
}

std::string PyText(std::string_view text)
{
    return PyBytes(AsBytes(text)) + ".decode(errors='surrogateescape')";
}

} // namespace Qiv::Test
