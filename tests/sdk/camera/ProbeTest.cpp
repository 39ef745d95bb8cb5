// The P2P-capable protocol class by itself, on TCP sockets that say they are RDT channels.
#include "Helpers.h"

#include "base/CMsgQue.h"
#include "base/Text.h"
#include "sdk/camera/protocol/CTarvelProtocolIdLink.h"
#include "sdk/net/CTCP.h"

namespace Qiv::Test {
namespace {

using namespace QivSdk;
using namespace QivSdk::Protocol;

struct CPretendRdt : CTCP {
    int GetConnectType() override { return kConnectTypeRdt; }
};

struct CProbing : CTarvelProtocolIdLink {
    using CTarvelProtocolIdLink::CTarvelProtocolIdLink;
    ~CProbing() override { StopWork(); }
    void CheckLanState(const std::stop_token&) override {}
};

class Probes : public testing::TestWithParam<bool> {
protected:
    Probes()
    {
        QivSdk_SetLogLevel(0);
        info.Update([&](tagUsrInfo& record) {
            record = {.url = "127.0.0.1", .usr = "a&b", .pwd = "c d", .webPort = camera.WebPort()};
        });
        const auto notify = [this](const Notification& notification) {
            if (notification.name == kLoginRequest.name || notification.name == kCgiRequest.name)
                replies.PostMsg(ToBytes(notification.data));
        };
        protocol.onSetFnNotify({notify, [](CGIMNG_TYPE, HttpRequest*) {}});
    }

    Bytes NextReply() { return replies.WaitMsg({}, After(kPatience)).value(); }

    CStandInCamera camera{Format("user='a&b', password='c d', shared_key=True, encrypted=%d", GetParam())};
    CSharedUsrInfo info;
    CMsgQue<Bytes> replies;
    CProbing protocol{info, std::make_shared<CPretendRdt>(), std::make_shared<CPretendRdt>()};
};
QIV_ON_BOTH_ROADS(Probes);

TEST_P(Probes, GoInFramesAndTakeNoLongerThanTheirAnswers)
{
    const auto start = Clock::now();
    protocol.StartWork();
    EXPECT_EQ(Words(NextReply()), (Numbers{0, 2, 1}));
    EXPECT_LT(Clock::now() - start, 4s);
    EXPECT_EQ(camera.Run("[r.query for r in requests]"),
              "usr=a%26b&pwd=c+d&cmd=getSWFlag\nusr=a%26b&pwd=c+d&cmd=getDevName&usrName=a%26b&pwd=c+d");

    // One key serves both channels.
    EXPECT_EQ(protocol.CloseAudio(0), 0);
    camera.Await("[p[:4] for p in payloads(1005)] == [b'a&b\\0']");
    EXPECT_EQ(camera.RunForInt("len(payloads(600))"), GetParam());

    // `url` is a UID here, so nothing may go to it over HTTP.
    std::string reply;
    EXPECT_EQ(protocol.FwUpgrade(kLong, "/dev/null", {}, reply), 10);
    EXPECT_EQ(protocol.FetchLinkedPicture("/snapPic/Snap_1.jpg", 1 << 20, reply), 1);
    EXPECT_EQ(camera.RunForInt("len(http_targets)"), 0);

    protocol.StopWork();
    EXPECT_EQ(protocol.SendCgi(protocol.GetRoad(), "cmd=getDevName", kLong, reply), 10);
    protocol.StartWork();
    EXPECT_EQ(Words(NextReply())[0], 0);
    EXPECT_EQ(camera.RunForInt("len(commands('getSWFlag'))"), 2);
}

TEST_P(Probes, RefusedCredentialsEndTheLoginBeforeItsFrame)
{
    camera.Run("accounts.clear()");
    protocol.StartWork();
    EXPECT_EQ(Words(NextReply()), (Numbers{2, 0, 0}));
    EXPECT_EQ(camera.RunForInt("len(payloads(12))"), 0);
}

TEST_P(Probes, ALateAnswerIsNotTakenForAReply)
{
    camera.Run("fault('getDevName', hold=True)");
    protocol.StartWork();
    camera.Await("commands('getDevName')");
    Clock::Advance(6s);
    std::this_thread::sleep_for(20ms);
    camera.Run("release()");
    EXPECT_EQ(Words(NextReply()), (Numbers{0, 2, 1}));
}

} // namespace
} // namespace Qiv::Test
