#pragma once

#include "base/CFd.h"
#include "support/Wait.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace Qiv::Test {

using Command = std::vector<std::string>;

// A peer or a judge, with its standard input and output in our hands. It never outlives this object, nor the thread
// that made it. Failures throw, so a missing judge fails the test.
class CChildProcess {
public:
    explicit CChildProcess(const Command& command);
    ~CChildProcess() { Kill(); }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }

    void Write(std::string_view text);
    void WriteLine(std::string_view line) { Write(std::string(line) + '\n'); }
    void CloseInput();

    // The next line of output, without its line feed. The limits are real time, whatever Qiv::Clock does.
    std::string ReadLine(std::chrono::milliseconds limit = kPatience);

    // All output up to its end; `limit` bounds each silence.
    std::string ReadAll(std::chrono::milliseconds limit = kPatience);

    // Adds to `into` what comes next, for output too long to hold whole. False once the output has ended.
    bool ReadSome(std::string& into, std::chrono::milliseconds limit = kPatience);

    // The exit code, or 128 plus the signal.
    int Wait(std::chrono::milliseconds limit = kPatience);

    void Signal(int signal) const;
    void Kill();

private:
    bool ReadMore(std::chrono::milliseconds limit);
    bool Reap(int options);

    std::string m_name;
    pid_t m_pid = -1;
    std::optional<int> m_exitCode;
    CFd m_channel;
    std::string m_output;
};

// The command for a stand-in peer: tests/peers/`script` with its arguments.
Command PeerCommand(std::string_view script, const Command& arguments = {});

// Runs a command to its end and returns its output. Throws unless it exits with 0.
std::string RunCommand(const Command& command, std::string_view input = {});

} // namespace Qiv::Test
