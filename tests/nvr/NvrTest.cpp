#include "nvr/NvrTest.h"

#include "sdk/nvr/protocol/NvrFrame.h"
#include "sdk/registry/CHandleManager.h"

namespace Qiv::Test {

using QivSdk::CHandleManager;

namespace {

constexpr int kHeldTicks = 1000;

} // namespace

Clip FakeClip(uint32_t seed, size_t pictureSize)
{
    Clip clip;
    for (uint32_t i = 0; i < 20; ++i)
        clip.frames.push_back({RandomBytes(pictureSize + i, seed * 100 + i), i % 10 == 0});
    return clip;
}

CNvrTest::CNvrTest(std::string_view recorderArguments) : recorder(recorderArguments)
{
    QivSdk_SetLogLevel(0);
    QivSdk_Init();
    Clock::Advance(std::chrono::seconds(1)); // the LAN search's head start
    NewDevice();
}

CNvrTest::~CNvrTest()
{
    ReleaseDevice();
    EXPECT_EQ(recorder.Run("faults"), "");
}

void CNvrTest::NewBareDevice()
{
    ReleaseDevice();
    nvr = &dynamic_cast<CNvrApiImpl&>(*CHandleManager::CreateApiManager(handle, QivSdk::DEVTYPE_NVR));
}

void CNvrTest::NewDevice(const char* user, const char* password)
{
    NewBareDevice();
    nvr->Init("", 0, recorder.Run("host").c_str(), recorder.Port(), "", "", user, password);
}

void CNvrTest::ReleaseDevice()
{
    if (std::exchange(nvr, nullptr))
        CHandleManager::DeleteApiManager(handle, QivSdk::DEVTYPE_NVR);
}

int CNvrTest::Open(int mask, int timeout, QIVSTREAM_TYPE stream)
{
    return nvr->OpenVideo(mask, stream, QIVNVR_VIDEOMODE_PLAIN, {}, {}, 0, timeout);
}

std::string CNvrTest::Cgi(const std::string& command, int timeout)
{
    char reply[1025]{};
    const int capacity = 1024;
    const int result = nvr->GetCGIResult(command.c_str(), reply, &capacity, timeout);
    return result == QIVCMDRET_OK ? reply : "failed: " + std::to_string(result);
}

Taken CNvrTest::Take(const std::function<int(char**, int*)>& getter)
{
    char* bytes = nullptr;
    int length = 0;
    if (!WaitUntil([&] { return getter(&bytes, &length) == QIVCMDRET_OK; }))
        throw std::runtime_error("no record came");
    const MediaRecord record = MediaRecord::Parse(AsBytes(bytes, length)).value();
    EXPECT_EQ(sizeof record.header + record.data.size(), static_cast<size_t>(length));
    return {record.header, ToBytes(record.data)};
}

Taken CNvrTest::NextLive(int channel)
{
    return Take([&](char** out, int* length) { return nvr->GetRawVideoData2(channel, out, INT32_MAX, length); });
}

QIVNVR_EvetData CNvrTest::NextEvent(int id)
{
    QIVNVR_EvetData event{};
    const auto found = [&] {
        while (nvr->GetEvent(&event) == QIVCMDRET_OK) {
            if (event.id == id)
                return true;
        }
        return false;
    };
    if (!WaitUntil(found))
        throw std::runtime_error("no event " + std::to_string(id));
    return event;
}

void CNvrTest::ExpectLive(int channel, const Clip& clip, int first, int count)
{
    recorder.Run(Format("send_live(%d, %d, %d)", channel, first, count));
    for (int i = first; i < first + count; ++i)
        ASSERT_EQ(NextLive(channel).data, clip.frames[i % clip.frames.size()].data) << "picture " << i;
}

int CNvrTest::HoldEveryByte()
{
    constexpr int kSharedBytes = 256 - QivSdk::Protocol::NVR::kFirstCommandKeyByte;
    recorder.Run("unanswered = {287}");
    for (int i = 0; i < kSharedBytes; ++i)
        m_holds.push_back(Start([this, i] { return Cgi(Format("cmd=echo&n=%d", i), kHeldTicks); }));
    recorder.Await(Format("len(seen(287)) == %d", kSharedBytes));
    return recorder.RunForInt("len(requests)");
}

void CNvrTest::EndHolds()
{
    Clock::Advance(std::chrono::seconds(kHeldTicks / 100));
    for (auto& reply : m_holds)
        EXPECT_EQ(reply.get(), "failed: " + std::to_string(QIVCMDRET_NOT_SENT));
    m_holds.clear();
    recorder.Run("unanswered = set()");
}

} // namespace Qiv::Test
