#include "Helpers.h"

#include "base/Text.h"

namespace Qiv::Test {
namespace {

using Events = CBothRoads;
QIV_ON_BOTH_ROADS(Events);

// The data is Python, over the notification's payload `p` and the init block `i`. Both are random bytes other than 0.
// w(...) widens bytes to 32 bits, and t(bytes, n) cuts fields of n bytes to terminated texts.
constexpr struct {
    int notification;
    int size;
    int event;
    const char* data;
} kNotifications[] = {
    {22, 52, 782, "p[:20] + t(p[20:], 32)"},
    {28, 76, 778, "p[:12] + t(p[12:], 64)"},
    {102, 1, 0, "w(*p)"},
    {103, 2, 1, "w(*p)"},
    {104, 2, 2, "w(*p)"},
    {105, 8, 3, "p[4:] + p[:4]"},
    {106, 545, 5, "w(p[0]) + t(p[1:], 32)"},
    {107, 289, 6, "w(p[0]) + t(p[1:], 32)"},
    {108, 2, 7, "w(*p)"},
    {109, 80, 8, "w(i[842], i[843]) + p"},
    {120, 80, 14, "w(i[842], i[843]) + p"},
    {110, 5, 9, "w(p[2], p[3], p[1], p[4], p[0])"},
    {111, 4, 10, "w(*p)"},
    {112, 1, 11, "w(*p)"},
    {113, 1, 12, "w(*p)"},
    {119, 1, 13, "w(*p)"},
    {121, 4, 1282, "p"},
    {151, 1, 512, "p"},
    {152, 101, 513, "p"},
    {153, 1, 514, "p"},
    {154, 1, 515, "p"},
    {155, 1, 516, "p"},
    {156, 130, 517, "p"},
    {157, 2, 768, "w(*p)"},
    {158, 4, 770, "p"},
    {159, 1, 771, "p"},
    {160, 1, 772, "p"},
    {162, 4, 774, "p"},
    {163, 4, 775, "p"},
    {164, 4, 776, "p"},
    {165, 4, 777, "p"},
    {200, 342, 779, "p[:37] + p[86:94] + bytes(297)"},
    {202, 4, 1280, "p"},
    {203, 4, 1281, "p"},
    {204, 4, 780, "p"},
    {205, 4, 1284, "p"},
    {300, 5, 17, "p"},
    {303, 32, 1283, "p"},
    {605, 36, 783, "p[:4] + t(p[4:], 32)"},
    {700, 12, 769, "p"},
};

void PrepareCamera(CStandInCamera& camera)
{
    camera.Run("r = lambda n: bytes(__import__('random').choices(range(1, 256), k=n))");
    camera.Run("w = lambda *v: struct.pack(f'<{len(v)}i', *v)");
    camera.Run("t = lambda b, n: b''.join(b[k:k + n - 1] + bytes(1) for k in range(0, len(b), n))");
    camera.Run("i = r(2217) + struct.pack('<h', -3); init_block = i; privilege = -2");
}

TEST_P(Events, EveryNotificationGivesItsEventAndBytes)
{
    PrepareCamera(camera);
    ASSERT_EQ(Login(), 0);
    TakeEventIds(handle);
    for (const auto& row : kNotifications) {
        SCOPED_TRACE(row.notification);
        camera.Run(Format("p = r(%d); notify(%d, p + b'ignored')", row.size, row.notification));
        QIVEVET_DATA event;
        std::ranges::fill(event.data, '*');
        ASSERT_TRUE(WaitUntil([&] { return QivSdk_GetEvent(handle, &event) == 0; }));
        EXPECT_EQ(event.id, row.event);
        EXPECT_EQ(std::string(event.data, event.len + 1), camera.Run(row.data) + '*');
    }
}

TEST_P(Events, ALoginReportsTheInitBlock)
{
    PrepareCamera(camera);
    Use(Create(CStandInCamera::kUser, CStandInCamera::kPassword, QIVSTREAM_SUB));
    int privilege = 0;
    ASSERT_EQ(QivSdk_Login(handle, &privilege, kLong), 0);
    EXPECT_EQ(privilege, -2);
    EXPECT_EQ(QivSdk_GetEvent(handle, nullptr), 0xfd00000);

    const std::pair<int, const char*> expected[] = {
        {9, "w(i[926], i[927], i[925], i[928], i[924])"},
        {6, "w(i[553]) + t(i[554:842], 32)"},
        {5, "w(i[8]) + t(i[9:553], 32)"},
        {3, "i[951:955] + i[947:951]"},
        {4, "w(-3)"},
        {14, "w(i[842], i[843]) + i[844:924]"},
        {13, "w(i[843])"},
        {7, "w(i[929], i[930])"},
        {11, "w(i[933])"},
        {1024, "b''"},
    };
    for (const auto& [id, data] : expected) {
        QIVEVET_DATA event{};
        ASSERT_EQ(QivSdk_GetEvent(handle, &event), 0);
        EXPECT_EQ(event.id, id);
        EXPECT_EQ(std::string(event.data, event.len), camera.Run(data)) << id;
    }

    // The profile is the block's beginning, with what notifications have changed since. Its names are as they came,
    // though they fill their fields.
    camera.Run("p = r(80); notify(109, p); notify(110, b'12345'); notify(112, b'6')");
    AwaitEvent(PWRFREQ_EVENT_CHG);
    tagIpcProfileMsg profile;
    ASSERT_EQ(QivSdk_GetIPCProfile(handle, &profile), 0);
    EXPECT_EQ(AsText(BytesOf(profile)),
              camera.Run("bytes(4) + i[4:844] + p + b'12345' + i[929:933] + b'6' + i[934:955]"));
}

TEST(EventQueue, HoldsEachIdOnceAtThePlaceOfItsLastChange)
{
    CSdkSession session;
    ASSERT_EQ(session.Login(), 0);
    TakeEventIds(session.handle);
    const auto settle = [&](int mark) {
        session.camera.Run(Format("notify(112, bytes([%d]))", mark));
        tagIpcProfileMsg profile{};
        return WaitUntil([&] { return !QivSdk_GetIPCProfile(session.handle, &profile) && profile.pwrFreq == mark; });
    };

    // Unknown and cut notifications raise nothing.
    session.camera.Run("notify(110, b'aaaaa'); notify(113, b'1'); notify(161, b'1'); notify(111, b'cut')");
    session.camera.Run("notify(119, b'2'); notify(153, b'3'); notify(110, b'bbbbb')");
    ASSERT_TRUE(settle(1) && settle(2));
    Numbers ids = TakeEventIds(session.handle);
    std::erase(ids, 11);
    EXPECT_EQ(ids, (Numbers{12, 13, 514, 9}));

    // The last stream notification was the sub stream's, and of the music player only one part is known.
    StateOf(session.handle);
    ids = TakeEventIds(session.handle);
    std::erase(ids, 11);
    EXPECT_EQ(ids, (Numbers{9, 6, 5, 3, 4, 7, 14, 13, 514}));
}

} // namespace
} // namespace Qiv::Test
