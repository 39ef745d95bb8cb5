#pragma once

#include "support/CChildProcess.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

namespace Qiv::Test {

// Runs a command as it goes, so that what a test changed in its network namespace, a rule or a kernel setting, does
// not outlive the test when one program runs them all. An undo that fails fails the test: the tests after it would
// otherwise fail, or pass, for the change it left.
class CUndo {
public:
    explicit CUndo(Command undo) : m_undo(std::move(undo)) {}
    ~CUndo()
    {
        try {
            RunCommand(m_undo);
        } catch (const std::exception& error) {
            std::string command;
            for (const std::string& word : m_undo)
                command += (command.empty() ? "" : " ") + word;
            ADD_FAILURE() << "could not undo: " << command << ": " << error.what();
        }
    }

    CUndo(const CUndo&) = delete;
    CUndo& operator=(const CUndo&) = delete;

private:
    Command m_undo;
};

// Writes `value` to a setting of /proc/sys, and puts back what was there as it goes.
inline CUndo SetKernel(const std::string& setting, const std::string& value)
{
    const std::string before = RunCommand({"cat", setting});
    RunCommand({"sh", "-c", "echo \"$1\" >\"$2\"", "sh", value, setting});
    return CUndo({"sh", "-c", "printf %s \"$1\" >\"$2\"", "sh", before, setting});
}

// While it lives, the system's TCP buffers hold little, for reading and for writing.
struct CSmallTcpBuffers {
    CUndo reading = SetKernel("/proc/sys/net/ipv4/tcp_rmem", "4096 16384 16384");
    CUndo writing = SetKernel("/proc/sys/net/ipv4/tcp_wmem", "4096 16384 16384");
};

} // namespace Qiv::Test
