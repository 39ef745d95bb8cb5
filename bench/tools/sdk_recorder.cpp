// Records a camera through the SDK alone, for the benchmarks that judge a file:
//     sdk-recorder HOST PORT USER PASSWORD avi|mp4 PATH SECONDS
// Logs in, opens video and sound, records for that long and stops. It exits with 0 when all of that worked.
#include "qiv/sdk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace {

constexpr int kTimeout = 3000;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD avi|mp4 PATH SECONDS\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[2]);
    const auto type = std::string_view(argv[5]) == "mp4" ? QIVRECORDTYPE_MP4 : QIVRECORDTYPE_AVI;
    QivSdk_SetLogLevel(0);
    QivSdk_Init();
    QivSdk_SetP2PLogLevel(0);
    const QIVHANDLE handle =
        QivSdk_Create3(argv[1], "", "", argv[3], argv[4], port, 0, 0, 0, "", QIVIPC_H264, QIVCNTYPE_IP, QIVSTREAM_MAIN);
    const auto step = [](const char* what, int result) {
        if (result != QIVCMDRET_OK)
            std::fprintf(stderr, "%s: %d\n", what, result);
        return result == QIVCMDRET_OK;
    };
    bool ok = step("login", QivSdk_Login(handle, nullptr, kTimeout)) &&
              step("open video", QivSdk_OpenVideo(handle, QIVSTREAM_MAIN, kTimeout)) &&
              step("open audio", QivSdk_OpenAudio(handle, QIVSTREAM_MAIN, kTimeout)) &&
              step("record", QivSdk_StartRecord(handle, type, argv[6]));
    if (ok) {
        std::printf("recording\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[7])));
        ok = step("stop", QivSdk_StopRecord(handle));
    }
    QivSdk_Release(handle);
    QivSdk_DeInit();
    return ok ? 0 : 1;
}
