/*
 * Starts a program with its standard input and output on one end of a socket pair, and talks to it
 * from the other. Whatever arrives gathers in m_output, from which the reading methods take their
 * share, so they can be mixed. The exit status is collected once and kept, and that record also
 * decides whether the process may still be signalled.
 */
#include "support/CChildProcess.h"

#include "support/Files.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <csignal>
#include <stdexcept>

namespace Qiv::Test {

// The child can report a failed exec only by its exit code, so the constructor succeeds and Wait
// returns 127.
constexpr int kExecFailed = 127;
constexpr int kSignalled = 128;

CChildProcess::CChildProcess(const Command& command) : m_name(command.at(0))
{
    // A socket rather than pipes, so that writing to a dead child raises no SIGPIPE.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("no channel for " + m_name);
    m_channel.Reset(ends[0]);
    // Our copy of the child's end closes with the constructor; left open, it would keep the output
    // from ever ending.
    const CFd childEnd(ends[1]);

    // Built before the fork: in a process with several threads, the child must not allocate before
    // it calls exec.
    std::vector<char*> arguments;
    for (const std::string& word : command)
        arguments.push_back(const_cast<char*>(word.c_str()));
    arguments.push_back(nullptr);

    m_pid = fork();
    if (m_pid < 0)
        throw std::runtime_error("cannot start " + m_name);
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(childEnd.Get(), STDIN_FILENO);
        dup2(childEnd.Get(), STDOUT_FILENO);
        execvp(arguments[0], arguments.data());
        _exit(kExecFailed);
    }
}

void CChildProcess::Write(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t sent = send(m_channel.Get(), text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EINTR)
            throw std::runtime_error(m_name + " takes no input");
        text.remove_prefix(std::max<ssize_t>(sent, 0));
    }
}

void CChildProcess::CloseInput()
{
    shutdown(m_channel.Get(), SHUT_WR);
}

// True means go on, though an interrupted poll adds nothing; false means the end. The limit starts
// afresh with each call.
bool CChildProcess::ReadMore(std::chrono::milliseconds limit)
{
    pollfd entry{m_channel.Get(), POLLIN, 0};
    const int ready = poll(&entry, 1, static_cast<int>(limit.count()));
    if (ready == 0)
        throw std::runtime_error(m_name + " stays silent");
    if (ready < 0)
        return errno == EINTR;

    char buffer[16384];
    const ssize_t count = recv(m_channel.Get(), buffer, sizeof buffer, 0);
    m_output.append(buffer, std::max<ssize_t>(count, 0));
    return count > 0;
}

std::string CChildProcess::ReadLine(std::chrono::milliseconds limit)
{
    size_t end = 0;
    while ((end = m_output.find('\n')) == std::string::npos) {
        if (!ReadMore(limit))
            throw std::runtime_error(m_name + " ended its output");
    }
    std::string line = m_output.substr(0, end);
    m_output.erase(0, end + 1);
    return line;
}

std::string CChildProcess::ReadAll(std::chrono::milliseconds limit)
{
    while (ReadMore(limit)) {
    }
    return std::exchange(m_output, {});
}

bool CChildProcess::ReadSome(std::string& into, std::chrono::milliseconds limit)
{
    const bool more = m_output.empty() ? ReadMore(limit) : true;
    into += std::exchange(m_output, {});
    return more;
}

bool CChildProcess::Reap(int options)
{
    // Once reaped, the pid may belong to another process, so it is neither waited for again nor,
    // in Signal, sent anything. A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (int status = 0; !m_exitCode && waitpid(m_pid, &status, options) == m_pid)
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : kSignalled + WTERMSIG(status);
    return m_exitCode.has_value();
}

int CChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (!WaitUntil([this] { return Reap(WNOHANG); }, limit))
        throw std::runtime_error(m_name + " does not end");
    return *m_exitCode;
}

void CChildProcess::Signal(int signal) const
{
    if (!m_exitCode)
        kill(m_pid, signal);
}

void CChildProcess::Kill()
{
    Signal(SIGKILL);
    Reap(0);
}

Command PeerCommand(std::string_view script, const Command& arguments)
{
    Command command{PythonPath(), "-B", "-u", SourcePath("tests/peers") / script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string RunCommand(const Command& command, std::string_view input)
{
    CChildProcess child(command);
    // A child may fill the channel with output before it has read all its input, so feeding and
    // reading go on side by side; one after the other, both processes could block.
    const std::jthread feeder([&] {
        try {
            child.Write(input);
        } catch (const std::runtime_error&) {
            // Its exit code tells why it stopped reading.
        }
        child.CloseInput();
    });
    std::string output = child.ReadAll(4 * kPatience);
    if (const int code = child.Wait(); code != 0)
        throw std::runtime_error(command[0] + " exited with " + std::to_string(code) + ": " + output.substr(0, 2000));
    return output;
}

} // namespace Qiv::Test
