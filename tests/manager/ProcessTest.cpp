#include "platform/Process.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#endif

// From now on the calling thread, and all that it starts, gets `error` for clone3, as under a container's filter.
bool RefuseClone3(int error)
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0 && ::syscall(SYS_clone3, nullptr, 0) == -1 &&
           errno == error;
}

// Older container profiles answer clone3 with EPERM, which glibc's own posix_spawn does not get past; a kernel before
// clone3 answers ENOSYS. Either way the child starts, runs its program and has its handle.
TEST(StartProcess, StartsAHandledChildWhereClone3IsRefused)
{
    for (const int refusal : {EPERM, ENOSYS}) {
        SCOPED_TRACE(strerrorname_np(refusal));
        bool refused = false;
        std::error_code started, missing;
        Qiv::ChildProcess child;
        std::thread([&] {
            refused = RefuseClone3(refusal);
            started = Qiv::StartProcess({"sh", "-c", "exit 3"}, {}, &child);
            Qiv::ChildProcess none;
            missing = Qiv::StartProcess({"/nonexistent/program"}, {}, &none);
        }).join();
        ASSERT_TRUE(refused);
        EXPECT_FALSE(started) << started.message();
        EXPECT_TRUE(child.handle);
        if (started)
            continue;
        int status = 0;
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_TRUE(Qiv::HasEnded(child.handle));
        // A child that came to be and could run nothing has failed, and is not started again another way.
        EXPECT_EQ(missing, std::errc::no_such_file_or_directory) << missing.message();
    }
}

} // namespace
