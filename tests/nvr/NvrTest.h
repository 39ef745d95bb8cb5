#pragma once

#include "base/MediaRecord.h"
#include "sdk/nvr/device/CNvrApiImpl.h"
#include "support/Async.h"
#include "support/Files.h"
#include "support/SdkSession.h"
#include "support/StandInRecorder.h"

#include <gtest/gtest.h>

namespace Qiv::Test {

using QivSdk::CNvrApiImpl;

// A record that a getter handed out.
struct Taken {
    QIVDEC_DATA header;
    Bytes data;
};

// Pictures that differ from those of any other seed and index, for tests that do not decode.
Clip FakeClip(uint32_t seed, size_t pictureSize = 900);

// A stand-in recorder, and a device object from the registry that is not yet logged in.
class CNvrTest : public testing::Test {
protected:
    explicit CNvrTest(std::string_view recorderArguments = "");
    ~CNvrTest() override;

    // Goes on with a device that has had no Init, or with one for the recorder's address.
    void NewBareDevice();
    void NewDevice(const char* user = CStandInRecorder::kUser, const char* password = CStandInRecorder::kPassword);
    void ReleaseDevice();

    int Login(int timeout = kLong) { return nvr->Login(nullptr, nullptr, timeout); }
    int Open(int mask, int timeout = kLong, QIVSTREAM_TYPE stream = QIVSTREAM_MAIN);

    // The reply's text, or "failed: " and the result.
    std::string Cgi(const std::string& command, int timeout = kLong);

    // Each waits for what it returns, and throws when that does not come.
    static Taken Take(const std::function<int(char**, int*)>& getter);
    Taken NextLive(int channel);
    QIVNVR_EvetData NextEvent(int id);

    // Has the recorder send pictures of the channel's clip, which must come out as they went in.
    void ExpectLive(int channel, const Clip& clip, int first, int count);

    // Has a CGI command wait on each sequence byte that commands share, for an answer that does not come, and returns
    // the number of requests that the recorder had seen then. The clock then moves past their time-out.
    int HoldEveryByte();
    void EndHolds();

    CStandInRecorder recorder;
    CNvrApiImpl* nvr = nullptr;
    uint32_t handle = 0;

private:
    std::vector<std::future<std::string>> m_holds;
};

} // namespace Qiv::Test
