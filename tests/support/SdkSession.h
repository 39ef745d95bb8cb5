// A stand-in camera with an SDK handle on it, for tests that link the SDK.
#pragma once

#include "base/MediaRecord.h"
#include "qiv/sdk.h"
#include "support/StandInCamera.h"

#include <gtest/gtest.h>

namespace Qiv::Test {

// A time-out in ticks that only a failing test reaches, and one for an answer that is scripted never to come.
inline constexpr int kLong = 3000;
inline constexpr int kShort = 20;

class CSdkSession {
public:
    // `arguments` are those of Python's Camera(...).
    explicit CSdkSession(std::string_view arguments = "") : camera(arguments)
    {
        QivSdk_SetLogLevel(0);
        QivSdk_Init();
        handle = Create();
    }
    // The SDK ends with its session, so that a test after it in the same program starts it afresh.
    ~CSdkSession()
    {
        QivSdk_Release(handle);
        QivSdk_DeInit();
    }

    QIVHANDLE Create(const char* user = CStandInCamera::kUser, const char* password = CStandInCamera::kPassword,
                     QIVSTREAM_TYPE stream = QIVSTREAM_MAIN) const
    {
        return QivSdk_Create3("127.0.0.1", "", "", user, password, camera.WebPort(), camera.MediaPort(), 0, 0, "",
                              QIVIPC_H264, QIVCNTYPE_IP, stream);
    }

    // Goes on with another handle.
    void Use(QIVHANDLE other) { QivSdk_Release(std::exchange(handle, other)); }

    int Login(int timeout = kLong) const { return QivSdk_Login(handle, nullptr, timeout); }

    // The reply's text, or "failed: " and the result.
    std::string Cgi(const std::string& command, int timeout = kLong) const
    {
        char reply[2048];
        int length = sizeof reply;
        const int result = QivSdk_CallCGIRaw(handle, command.c_str(), reply, &length, timeout);
        return result == QIVCMDRET_OK ? std::string(reply, length) : "failed: " + std::to_string(result);
    }

    // Each waits for the next whole record, and throws when none comes.
    Bytes NextVideo()
    {
        m_buffer.resize(2 * 1024 * 1024);
        int length = 0;
        Require("video",
                [&] { return !QivSdk_GetRawData(handle, m_buffer.data(), std::ssize(m_buffer), &length) && length; });
        return ToBytes(AsBytes(m_buffer.data(), length));
    }

    Bytes NextAudio() const
    {
        char* data = nullptr;
        int length = 0;
        Require("audio", [&] { return QivSdk_GetAudioData(handle, &data, &length) == QIVCMDRET_OK; });
        return ToBytes(AsBytes(data, length));
    }

    // The data of the next event with this id. Others before it are dropped.
    Bytes AwaitEvent(int id) const
    {
        QIVEVET_DATA event{};
        Require("event " + std::to_string(id), [&] { return !QivSdk_GetEvent(handle, &event) && event.id == id; });
        return ToBytes(AsBytes(event.data, event.len));
    }

    CStandInCamera camera;
    QIVHANDLE handle = 0;

private:
    template <class Condition>
    static void Require(const std::string& what, Condition condition)
    {
        if (!WaitUntil(condition))
            throw std::runtime_error("no " + what + " came");
    }

    std::string m_buffer;
};

// A suite whose tests run twice: with CGI over HTTP, and encrypted with CGI in frames.
class CBothRoads : public testing::TestWithParam<bool>, public CSdkSession {
protected:
    CBothRoads() : CSdkSession(GetParam() ? "encrypted=True" : "") {}
    static bool IsEncrypted() { return GetParam(); }
};

#define QIV_ON_BOTH_ROADS(suite)                                                                                       \
    INSTANTIATE_TEST_SUITE_P(, suite, testing::Bool(),                                                                 \
                             [](const auto& road) { return road.param ? "Encrypted" : "Plain"; })

} // namespace Qiv::Test
