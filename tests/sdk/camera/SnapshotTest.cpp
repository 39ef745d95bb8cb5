#include "Helpers.h"

#include "base/Text.h"
#include "support/CFileSizeLimit.h"
#include "support/Files.h"

namespace Qiv::Test {
namespace {

constexpr int kPictureSize = 900'000;

class Snapshots : public CBothRoads {
protected:
    void SetUp() override
    {
        camera.Run(Format("snapshot = b'\\xff\\xd8' + __import__('random').randbytes(%d)", kPictureSize - 2));
        picture = camera.Run("snapshot");
        ASSERT_EQ(Login(), 0);
    }

    static std::string Command() { return IsEncrypted() ? "snapPicture" : "snapPicture2"; }
    void Fault(const std::string& fault) { camera.Run("fault('" + Command() + "', " + fault + ")"); }

    // The picture, or "failed: " and the result.
    std::string Snap(int timeout = kLong)
    {
        std::string buffer(kPictureSize + 1, 0);
        int length = kPictureSize + 1;
        const int result = QivSdk_NetSnap(handle, timeout, buffer.data(), &length);
        return result == 0 ? buffer.substr(0, length) : Failed(result);
    }

    std::string Fetch(int size = kPictureSize, int timeout = kLong)
    {
        std::string buffer(size, 0);
        int length = -1;
        const tagGetSnapFileNewMsg file{.time = 0x0102030405060708, .type = 9, .name = "b.jpg"};
        const int result = QivSdk_SnapFileNew(handle, timeout, buffer.data(), size, &length, &file);
        return result == 0 ? buffer.substr(0, length) : Failed(result) + ", " + std::to_string(length);
    }

    std::string picture;
};
QIV_ON_BOTH_ROADS(Snapshots);

TEST_P(Snapshots, ArriveIdenticalDirectlyAndByLink)
{
    const CTempDir folder;
    for (const std::string byLink : {"False", "True"}) {
        SCOPED_TRACE("by link: " + byLink);
        camera.Run("snapshot_by_link = " + byLink);
        EXPECT_TRUE(Snap() == picture);
        EXPECT_EQ(QivSdk_SnapPicture2(handle, kLong, (folder / byLink).c_str()), 0);
        EXPECT_TRUE(AsText(ReadFile(folder / byLink)) == picture);

        std::string buffer(kPictureSize, 0);
        int length = kPictureSize;
        EXPECT_EQ(QivSdk_NetSnap(handle, kLong, buffer.data(), &length), 1) << "it must be shorter than the buffer";
        EXPECT_EQ(length, kPictureSize);
        EXPECT_EQ(QivSdk_SnapPicture(handle, kLong, buffer.data(), &length), 0);
        EXPECT_TRUE(buffer == picture);
        EXPECT_EQ(QivSdk_SnapPicture(handle, kLong, buffer.data(), &--length), 1);
    }
    EXPECT_EQ(camera.Run("list(set(commands()))"), "cmd=" + Command());
    EXPECT_EQ(camera.Run("http_targets[-1]"), "/snapPic/Snap_1.jpg");
    EXPECT_EQ(QivSdk_SnapFile(handle, kLong, "x"), 1);
}

TEST_P(Snapshots, OnlyASoundLinkIsFollowed)
{
    for (const char* page : {"no link", "a.jpg /snapPic/b", "/snapPic/a b.jpg", "/snapPic/a\\r\\nX:y.jpg"}) {
        Fault(Format("reply='%s'", page));
        EXPECT_EQ(Snap(), Failed(1)) << page;
    }
    EXPECT_EQ(camera.Run("[t for t in http_targets if '/snapPic' in t]"), "");

    Fault("reply='/snapPic/gone.jpg'");
    EXPECT_EQ(Snap(), Failed(1)) << "an error page is no picture";
    EXPECT_TRUE(Snap() == picture);
}

TEST_P(Snapshots, AFailureKeepsTheOldFile)
{
    const CTempDir folder;
    const std::string path = folder / "a.jpg";
    WriteFile(path, AsBytes("old"));
    Fault("reply='no picture'");
    EXPECT_EQ(QivSdk_SnapPicture2(handle, kLong, path.c_str()), 1);
    EXPECT_EQ(QivSdk_SnapPicture2(handle, kLong, (folder / "missing/a.jpg").c_str()), 1);
    {
        const CFileSizeLimit fullDisk(100'000);
        EXPECT_EQ(QivSdk_SnapPicture2(handle, kLong, path.c_str()), 1);
    }
    EXPECT_EQ(AsText(ReadFile(path)), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

TEST_P(Snapshots, OneAtATimeAndALateOneGoesNowhere)
{
    const CTempDir folder;
    Fault("hold=True, reply=b'\\xff\\xd8' * 1000");
    auto late = Start([&] { return QivSdk_SnapPicture2(handle, 1000, (folder / "a.jpg").c_str()); });
    camera.Await("commands()");
    EXPECT_EQ(Snap(), Failed(14));
    Clock::Advance(10s);
    EXPECT_EQ(late.get(), IsEncrypted() ? QIVCMDRET_NOT_SENT : QIVCMDRET_FAILED);

    auto next = Start([&] { return Snap(); });
    next.wait_for(20ms);
    camera.Run("release()");
    EXPECT_TRUE(next.get() == picture);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_P(Snapshots, PictureFilesComeOverTheMediaConnection)
{
    tagGetSnapFileMsg file{.usrName = "ignored", .type = 3, .startTime = -1, .endTime = 2, .name = "a.jpg"};
    std::ranges::fill(file.path, 'p');
    std::string buffer(kPictureSize, 0);
    int length = 0;
    EXPECT_EQ(QivSdk_SnapFile2(handle, kLong, buffer.data(), kPictureSize, &length, &file), 0);
    EXPECT_TRUE(buffer.substr(0, length) == picture);
    EXPECT_TRUE(Fetch() == picture);
    EXPECT_EQ(camera.Run("payloads(1020)[0]"),
              camera.Run("struct.pack('<64s64s64siqq28s', b'admin', b'secret', b'p' * 63, 3, -1, 2, b'a.jpg')"));
    EXPECT_EQ(camera.Run("payloads(1021)[0][:172]"),
              camera.Run("struct.pack('<64s64sqi32s', b'admin', b'secret', 0x0102030405060708, 9, b'b.jpg')"));

    EXPECT_EQ(Fetch(kPictureSize - 1), "failed: 6, 0");
    camera.Run("fault(1021, result=5)");
    EXPECT_EQ(Fetch(), "failed: 5, 0");
}

TEST_P(Snapshots, ALatePictureFileDoesNotPassAsTheNext)
{
    const std::string timedOut = Failed(QIVCMDRET_NOT_SENT) + ", 0";
    camera.Run("fault(1021, hold=True, result=5)");
    EXPECT_EQ(Fetch(kPictureSize, kShort), timedOut);
    camera.Await("payloads(1021)");
    auto next = Start([&] { return Fetch(); });
    next.wait_for(20ms);
    camera.Run("link('media').send(3005, b'late'); release()");
    EXPECT_TRUE(next.get() == picture);

    // One that never comes costs one more request, and no more.
    camera.Run("snapshot = b'small'; fault(1021, drop=True)");
    EXPECT_EQ(Fetch(100, kShort), timedOut);
    next = Start([&] { return Fetch(100, 1000); });
    camera.Await("len(payloads(1021)) == 4");
    ASSERT_EQ(QivSdk_OpenTalk(handle, kLong), 0);
    Clock::Advance(10s);
    EXPECT_EQ(next.get(), timedOut);
    EXPECT_EQ(Fetch(100), "small");
}

} // namespace
} // namespace Qiv::Test
