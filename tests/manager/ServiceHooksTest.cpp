/*
 * Checks that the service entry points start no child process and that their thread body keeps
 * running.
 */
#include "manager/ServiceHooks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <future>
#include <thread>

namespace {

TEST(ServiceHooks, StartNothingAndTheirThreadIdles)
{
    ServiceMain(0, nullptr);
    CtrlHandler(1);
    EXPECT_EQ(CreateProcessByService("/bin/true"), 0);
    // With no child at all waitpid fails; a running one would give 0.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was started";

    std::packaged_task body(ThreadRun);
    const auto ended = body.get_future();
    std::thread(std::move(body), nullptr).detach();
    EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
}

} // namespace
