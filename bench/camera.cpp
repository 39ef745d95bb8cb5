// What a camera's session costs in the SDK: the login's time, wake-ups while idle, and allocations while streaming.
#include "sdk/api/Wait.h"
#include "support/StandInCamera.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using Qiv::Test::CStandInCamera;

constexpr int kTimeout = 3000;
constexpr std::chrono::seconds kIdle = 6s;
constexpr int kFrames = 200;

std::atomic<long> g_allocations = 0;

long WakeUps()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

bool Pull(QIVHANDLE handle, int frames)
{
    static char buffer[2 * 1024 * 1024];
    for (int length = 0; frames > 0 && QivSdk::WaitForVideo(handle, {}); frames -= length > 0) {
        char* audio = nullptr;
        QivSdk_GetAudioData(handle, &audio, &length);
        QivSdk_GetRawData(handle, buffer, sizeof buffer, &length);
    }
    return frames == 0;
}

bool Measure(const char* road, const std::string& arguments)
{
    CStandInCamera camera(arguments + "clip=Clip.generate(size=(1280, 720), fps=100)");
    const QIVHANDLE handle = QivSdk_Create3("127.0.0.1", "", "", camera.kUser, camera.kPassword, camera.WebPort(), 0, 0,
                                            0, "", QIVIPC_H264, QIVCNTYPE_IP, QIVSTREAM_MAIN);
    bool ok = QivSdk_Login(handle, nullptr, kTimeout) == 0; // the stand-in loads its cipher at the first
    QivSdk_Logout(handle, kTimeout);
    const auto start = std::chrono::steady_clock::now();
    ok = ok && QivSdk_Login(handle, nullptr, kTimeout) == 0;
    const std::chrono::duration<double, std::milli> login = std::chrono::steady_clock::now() - start;

    const long wakeUpsBefore = WakeUps();
    std::this_thread::sleep_for(kIdle);
    const double wakeUps = static_cast<double>(WakeUps() - wakeUpsBefore) / kIdle.count();

    ok = ok && QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kTimeout) == 0 &&
         QivSdk_OpenAudio(handle, QIVSTREAM_MAIN, kTimeout) == 0 && Pull(handle, 60);
    const long allocationsBefore = g_allocations;
    ok = ok && Pull(handle, kFrames);
    const long allocations = g_allocations - allocationsBefore;
    QivSdk_Release(handle);

    std::printf("%s: login %.1f ms (target: under 100)\n", road, login.count());
    std::printf("%s: %.1f wake-ups a second with video closed (target: at most 20)\n", road, wakeUps);
    std::printf("%s: %ld allocations in %d pictures with sound (target: none a frame)\n", road, allocations, kFrames);
    return ok;
}

} // namespace

[[gnu::noinline]] void* operator new(size_t size)
{
    ++g_allocations;
    void* block = std::malloc(size);
    return block ? block : throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* block) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

int main()
{
    QivSdk_SetLogLevel(0);
    QivSdk_SetP2PLogLevel(0);
    QivSdk_Init();
    const bool ok = Measure("plain", "") && Measure("encrypted", "encrypted=True, ");
    QivSdk_DeInit();
    return ok ? 0 : 1;
}
