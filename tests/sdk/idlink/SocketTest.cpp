// The session object and its two sockets, against a device that echoes.
#include "idlink/fixture/StandInIdLink.h"
#include "idlink/idlink.h"
#include "idlink/rdt.h"
#include "sdk/camera/idlink/CIdLink.h"
#include "sdk/camera/idlink/IdLinkLibrary.h"

#include "base/CQivLog.h"
#include "support/Async.h"

#include <gtest/gtest.h>

namespace Qiv::Test {
namespace {

using namespace QivSdk;
using namespace std::chrono_literals;

// Each chunk goes back before it is compared with "bye", so a test can read that echo first and
// then meet the closed channel. An empty read or a failed write ends the loop too.
void Echo(const RdtStream& stream)
{
    for (Bytes bytes; !(bytes = stream.Read()).empty() && stream.Write(bytes) && AsText(bytes) != "bye";) {
    }
}

class IdLinkSocket : public testing::Test {
protected:
    IdLinkSocket()
    {
        setLogLevel(kLogSilent);
        EXPECT_TRUE(StartIdLinkLibrary());
    }
    ~IdLinkSocket() override
    {
        // The session must let go of its channels first, since RDT_DeInitialize is expected to
        // return 0 only when none is left.
        session->_closesocket();
        EXPECT_EQ(RDT_DeInitialize(), 0) << "a channel has leaked";
        StopIdLinkLibrary();
    }

    int Connect() { return control.ConnectTo(kIdLinkUid, 0, 0); }

    static std::string Ask(I_Sock& socket, std::string_view text)
    {
        Bytes answer(text.size());
        // The second deadline is computed after the send has finished, so each direction gets the
        // whole patience.
        const bool answered = socket.SendAll(AsBytes(text), After(kPatience)) == _SOCKET_OK &&
                              socket.RecvAll(answer, After(kPatience)) == _SOCKET_OK;
        return answered ? std::string(AsText(answer)) : "failed";
    }

    std::vector<int> ErrorCodes()
    {
        const int* codes = control.GetConnectionErrorCode();
        // A zero ends the list early; a full array has none, and then all its entries are
        // returned.
        return {codes, std::find(codes, codes + kConnectionErrorCodes, 0)};
    }

    // Members are built in this order before the constructor's body runs, so the service exists
    // when the library starts and outlives the session and both sockets.
    CStandInIdLinkService service{"introduces=False"};
    std::shared_ptr<CMutilIdLink> session = std::make_shared<CMutilIdLink>();
    CIdLink control{session, QIV_TRUE};
    CIdLink media{session, QIV_FALSE};
    char buffer[8] = "";
};

TEST_F(IdLinkSocket, CarriesBothChannelsAndSeesThePeersClose)
{
    const CRdtDevice device(kIdLinkUid, Echo);
    Protocol::p2pMode mode{};
    EXPECT_EQ(control.Recv(buffer, 1), -9);
    EXPECT_EQ(control.GetP2PMode(&mode), -1);
    EXPECT_EQ(media.GetFd(), -10000);

    ASSERT_EQ(Connect(), -256);
    ASSERT_EQ(media.ConnectTo("", 0, 0), -256);
    // Closing the media socket leaves the shared session up: control still gets its echo, and the
    // media read finds no data (0) instead of failing with -9.
    EXPECT_EQ(media.CloseSocket(), 0);
    EXPECT_EQ(Ask(control, "one"), "one");
    EXPECT_EQ(media.Recv(buffer, 1), 0);
    ASSERT_EQ(control.GetP2PMode(&mode), 0);
    // Only the first eight characters of the address are compared, so its last number may vary.
    EXPECT_EQ(std::tuple(mode.mode, std::string(mode.remoteIp, 8), mode.natType), std::tuple(1, "127.0.0.", 2));

    EXPECT_EQ(Ask(media, "bye"), "bye");
    EXPECT_EQ(media.RecvSome({reinterpret_cast<uint8_t*>(buffer), 1}, After(kPatience), {}), -9);
    EXPECT_EQ(media.Send(buffer, 1), -251);

    // The media channel alone is made again, and the socket picks it up.
    int id = media.GetFd();
    // With the old channel still in place the call fails once time runs out. After that id is
    // closed, the same call succeeds.
    EXPECT_EQ(RunOutOfTime(Start([&] { return session->_createChannel2Only(30000, &id); })), -9);
    session->_closeRDT(id);
    EXPECT_EQ(media.GetFd(), -10000);
    ASSERT_EQ(session->_createChannel2Only(30000, &id), -256);
    EXPECT_EQ(Ask(media, "two"), "two");

    // Connecting again replaces the session: the device has accepted two but holds one open.
    ASSERT_EQ(Connect(), -256);
    EXPECT_TRUE(WaitUntil([&] { return device.SessionsAccepted() == 2 && device.SessionsOpen() == 1; }));
}

TEST_F(IdLinkSocket, SendHoldsBackWhileMoreThanTheLimitIsQueued)
{
    const CRdtDevice device(kIdLinkUid, Echo);
    ASSERT_EQ(Connect(), -256);
    service.Run("loss = 1");
    const Bytes bytes(1024000);
    // A send is judged by what is already queued, not by its own size. After 1024000 bytes another
    // 1280 are taken, but with 1025280 queued even one byte gets 0.
    EXPECT_EQ(control.Send(bytes.data(), bytes.size()), 1024000);
    EXPECT_EQ(control.Send(bytes.data(), 1280), 1280);
    EXPECT_EQ(control.Send(bytes.data(), 1), 0);

    std::stop_source stop;
    auto stopped = Start([&] { return control.SendSome(bytes, kNever, stop.get_token()); });
    // This call has no stop token, so the stop below must end the other one alone; this one
    // finishes when the queue drains.
    auto patient = Start([&] { return control.SendSome(ByteView(bytes).first(5), kNever, {}); });
    EXPECT_TRUE(IsStalled(patient));
    stop.request_stop();
    EXPECT_EQ(stopped.get(), -252);
    service.Run("loss = 0");
    EXPECT_EQ(patient.get(), 5);
}

TEST_F(IdLinkSocket, FailedCreationClosesWhatItOpened)
{
    const CRdtDevice device(kIdLinkUid, Echo, 1);
    auto connect = Start([&] { return Connect(); });
    // A valid descriptor shows that the first channel exists, so the time-out, and later the quit,
    // hit a half-made connection that has something to clean up.
    ASSERT_TRUE(WaitUntil([&] { return control.GetFd() >= 0; }));
    EXPECT_EQ(RunOutOfTime(std::move(connect)), -9);
    EXPECT_EQ(ErrorCodes(), std::vector{-10007});
    EXPECT_TRUE(WaitUntil([&] { return device.SessionsOpen() == 0; }));

    connect = Start([&] { return Connect(); });
    ASSERT_TRUE(WaitUntil([&] { return control.GetFd() >= 0; }));
    control.UserQuit();
    EXPECT_EQ(connect.get(), -9);
    EXPECT_EQ(ErrorCodes(), (std::vector{-10007, -10015}));
    EXPECT_EQ(session->_connect(kIdLinkUid), -252);
    EXPECT_EQ(IDLINK_Get_SessionID(), 0);
}

TEST_F(IdLinkSocket, ErrorCodesAreDistinctAndBounded)
{
    for (const char* uid : {"short", kIdLinkUid, "short"})
        EXPECT_EQ(session->_connect(uid), -9);
    EXPECT_EQ(session->_createChannel(1), -251);
    EXPECT_EQ(ErrorCodes(), (std::vector{-10, -90}));
    // The repeated "short" added no second -10, so two codes are stored. Codes 1 to 14 fill the
    // remaining places of sixteen, and 15 wraps round to overwrite the first, -10.
    for (int code = 1; code <= 15; ++code)
        session->_recordErrorCode(code);
    EXPECT_EQ(ErrorCodes(), (std::vector{15, -90, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

TEST_F(IdLinkSocket, QuitDuringARestartIsNotLost)
{
    CIdLink::SetReInitIdLink(QIV_TRUE);
    // The call reports the restart (-250), yet the quit is kept: the later connect gets -252.
    EXPECT_EQ(control.UserQuit(), -250);
    CIdLink::SetReInitIdLink(QIV_FALSE);
    EXPECT_EQ(session->_connect(kIdLinkUid), -252);
}

TEST_F(IdLinkSocket, RestartWaitsForEveryCallAndLeavesOthersIdsAlone)
{
    const CRdtDevice device(kIdLinkUid, Echo);
    ASSERT_EQ(Connect(), -256);
    ASSERT_EQ(media.ConnectTo("", 0, 0), -256);
    auto blocked = Start([&] { return media.RecvSome({reinterpret_cast<uint8_t*>(buffer), 1}, kNever, {}); });
    EXPECT_TRUE(IsStalled(blocked));
    EXPECT_EQ(media.Recv(buffer + 1, 1), 0); // This call's return must not hide the other.

    CIdLink::SetReInitIdLink(QIV_TRUE);
    EXPECT_EQ(std::tuple(Connect(), control.Send(buffer, 1), control.CloseSocket()), std::tuple(-250, -250, -250));
    // The comma makes the result 0, so the sum below is -9 only if the blocked read returned -9.
    auto quit = Start([&] { return media.WaitQuitState(), 0; });
    EXPECT_TRUE(IsStalled(quit));
    StopIdLinkLibrary();
    EXPECT_EQ(quit.get() + blocked.get(), -9);
    ASSERT_TRUE(StartIdLinkLibrary());
    CIdLink::SetReInitIdLink(QIV_FALSE);

    // The test itself takes id 0 here. If closing the stale control socket released that number,
    // the next call would return 0 again instead of 1.
    ASSERT_EQ(IDLINK_Get_SessionID(), 0);
    control.CloseSocket();
    EXPECT_EQ(IDLINK_Get_SessionID(), 1);
}

} // namespace
} // namespace Qiv::Test
