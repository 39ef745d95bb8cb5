// What is done with a session: datagrams, reliable packets, RDT's waits, and the key exchange.
#include "base/Text.h"
#include "idlink/Service.h"
#include "idlink/session/Connect.h"
#include "idlink/session/Reliable.h"
#include "idlink/session/Traffic.h"

#include <set>

namespace Qiv::Test {
namespace {

constexpr unsigned kLong = Millis(kPatience).count();

struct CSessionPair : CConnection {
    using CConnection::CConnection;

    template <class Operation, class... Arguments>
    int OnDevice(const Operation& operation, const Arguments&... arguments)
    {
        return device.library.CallOn(deviceSid, operation, arguments...);
    }

    std::string DeviceReads(unsigned channel, unsigned timeoutMs = kLong)
    {
        Bytes buffer(2000);
        const int size = OnDevice(ReadSession, std::span(buffer), timeoutMs, channel, ReadDetails{});
        return size < 0 ? std::to_string(size) : std::string(AsText(buffer).substr(0, static_cast<size_t>(size)));
    }
};

TEST(Session, CarriesDatagramsOnTheChannelsThatAreOn)
{
    CSessionPair pair("introduces=False");
    const std::string longest(1389, 'x');
    EXPECT_EQ(IDLINK_Session_Write(pair.sid, longest.data(), 1389, 0), -46);
    EXPECT_EQ(IDLINK_Session_Write(pair.sid, "x", 1, 5), -26);
    EXPECT_EQ(IDLINK_Session_Write(pair.sid, "x", 1, 32), -26);
    EXPECT_EQ(IDLINK_Session_Channel_OFF(pair.sid, 0), 0);
    ASSERT_EQ(IDLINK_Set_Partial_Encryption(pair.sid, 1), 0);
    EXPECT_EQ(IDLINK_Session_Write(pair.sid, longest.data(), 1388, 0), 1388);
    EXPECT_EQ(pair.DeviceReads(0), longest.substr(1));
    EXPECT_EQ(pair.service.Run("last_relayed[64:] == b'x' * 1352"), "True");

    for (int channel = 1; channel < 32; ++channel)
        EXPECT_EQ(IDLINK_Session_Get_Free_Channel(pair.sid), channel);
    EXPECT_EQ(IDLINK_Session_Get_Free_Channel(pair.sid), -31);

    // The second of three is lost, and the third does not fit.
    pair.OnDevice([](Context& ctx, Session& session) {
        WriteSession(ctx, session, AsBytes("a"), 0);
        ++session.channels[0].sent;
        return WriteSession(ctx, session, AsBytes("long"), 0);
    });
    char buffer[2];
    uint16_t sequence = 9;
    uint8_t lost = 9;
    for (const auto& expected : {std::tuple(1, 0, 0), std::tuple(2, 2, 1)}) {
        const int size = IDLINK_Session_Read_Check_Lost(pair.sid, buffer, 2, kLong, &sequence, &lost, 0);
        EXPECT_EQ(std::tuple(size, sequence, lost), expected);
    }
    EXPECT_EQ(IDLINK_Session_Read(pair.sid, buffer, 2, 0, 0), 0);
    EXPECT_EQ(IDLINK_Session_Read(pair.sid, buffer, 2, 1, 0), -13);

    IDLINK_SESSION_INFO info{};
    ASSERT_EQ(IDLINK_Session_Check(pair.sid, &info), 0);
    EXPECT_EQ(std::tuple(info.mode, info.packetsSent, info.packetsReceived, info.peerPort),
              std::tuple(1, 1u, 2u, 10001));
    IDLINK_Setup_ErrorUpload(1);
    IDLINK_SendErrorCode(pair.sid, -7, "why", "more", 4);
    pair.service.Await("count(0x0805) and last(0x0805)[20:] == (words(-7) + b'why').ljust(132, b'\\0') + b'more'");
    IDLINK_Session_Close(pair.sid);
    EXPECT_EQ(pair.DeviceReads(0), "-22");
}

TEST(Session, ChannelCallbacksTakeThePlaceOfReading)
{
    static std::string seen;
    seen.clear();
    const auto sees = [](std::string_view expected) {
        return WaitUntil([&] {
            const std::lock_guard lock(CLibrary::Instance().Lock());
            return seen == expected;
        });
    };
    CSessionPair pair("relays=False");
    const auto onData = [](int, uint8_t channel, const char* data, int length, int status) {
        seen += status != 0 ? Format("%d ", status) : Format("%d:%.*s ", channel, length, data);
    };
    IDLINK_Session_Set_Channel_RcvCb(pair.sid, 0, onData, IDLINK_GUARD);
    IDLINK_Session_Set_Channel_RcvCb(pair.sid, 0, nullptr, 0);
    IDLINK_Session_Set_Channel_RcvIdleCb(
        pair.sid, 0, [](int, uint8_t) { seen += "idle "; }, IDLINK_GUARD);
    IDLINK_Session_Set_CloseCb(
        pair.sid, 0, [](int, uint8_t, int why) { seen += Format("closed:%d", why); }, IDLINK_GUARD);

    pair.OnDevice(WriteSession, AsBytes("one"), 0u);
    EXPECT_TRUE(sees("0:one idle "));
    char byte = 0;
    EXPECT_EQ(IDLINK_Session_Read(pair.sid, &byte, 1, 0, 0), 0);
    pair.device.Close(pair.deviceSid);
    EXPECT_TRUE(sees("0:one idle -22 "));
    IDLINK_Session_Close(pair.sid);
    EXPECT_TRUE(sees("0:one idle -22 closed:2"));
}

TEST(Session, SilenceEndsItAtAnyLimitAndAliveMessagesPreventThat)
{
    static std::atomic<int> reason;
    CSessionPair pair("relays=False");
    IDLINK_Setup_Session_Alive_Timeout(300);
    IDLINK_Session_Check_ByCallBackFn(pair.sid, [](int, int code) { reason = code; });
    int before = 0;
    EXPECT_TRUE(WaitUntil([&] {
        const int silence = AT(pair.sid, IDLINK_GUARD);
        Clock::Advance(300ms);
        return silence < std::exchange(before, silence);
    }));

    pair.device.library.Stop();
    char byte = 0;
    EXPECT_EQ(RunOutOfTime(Start([&] { return IDLINK_Session_Read(pair.sid, &byte, 1, UINT32_MAX, 0); })), -23);
    EXPECT_EQ(AT(pair.sid, IDLINK_GUARD), 301);
    EXPECT_EQ(reason, -23);
    IDLINK_Setup_Session_Alive_Timeout(60);
}

TEST(Session, WaitingCallsNeverContinueOnTheNextOwner)
{
    CSessionPair pair;
    const int rdt = pair.OpenRdt(1).first;
    char bytes[2];
    auto rdtRead = Start([&] { return RDT_Read(rdt, bytes, 1, kLong); });
    auto read = Start([&] { return IDLINK_Session_Read(pair.sid, bytes + 1, 1, kLong, 0); });
    ASSERT_TRUE(IsStalled(rdtRead) && IsStalled(read));

    IDLINK_Session_Lock();
    RDT_Abort(rdt);
    IDLINK_Session_Close(pair.sid);
    EXPECT_EQ(IDLINK_Get_SessionID(), pair.sid);
    IDLINK_Session_unLock();
    EXPECT_EQ(IDLINK_Connect_ByUID_Parallel(kIdLinkUid, pair.sid), pair.sid);
    EXPECT_TRUE((std::set{-10011, -10008}.contains(rdtRead.get())));
    EXPECT_EQ(read.get(), -14);
}

TEST(Session, ReliableWriteEndsOnlyWithItsOwnAcknowledgement)
{
    CSessionPair pair("introduces=False");
    EXPECT_EQ(IDLINK_Session_Write_Reliable(pair.sid, "one", 3, 0, kLong), 0);
    EXPECT_EQ(IDLINK_RELIABLE_send_packet(pair.sid, "one", 3, 0, 1), 16 + 16 + 3);
    EXPECT_EQ(IDLINK_Session_Write_Reliable(pair.sid, "two", 3, 0, kLong), 0);
    for (const char* expected : {"one", "two", ""})
        EXPECT_EQ(pair.DeviceReads(0, 0), expected);

    // The device has this channel off, and so acknowledges nothing on it.
    IDLINK_Session_Channel_ON(pair.sid, 2);
    EXPECT_EQ(IDLINK_Session_Write_Reliable(pair.sid, "x", 1, 2, 1), -13);
    auto write = Start([&] { return IDLINK_Session_Write_Reliable(pair.sid, "x", 1, 2, 0); });
    ASSERT_TRUE(WaitUntil([&] { return CClient::Info(pair.sid).packetsSent > 6; }));
    pair.OnDevice([](Context& ctx, Session& session) {
        ChannelOn(ctx, session, 2);
        SendReliableAck(ctx, session, 2, 1);
        return ChannelOff(ctx, session, 2);
    });
    EXPECT_TRUE(IsStalled(write));
    EXPECT_EQ(IDLINK_Session_Write_Reliable(pair.sid, "x", 1, 2, 0), -49);
    EXPECT_EQ(IDLINK_Session_Write_Reliable_Abort(pair.sid, 2), 0);
    EXPECT_EQ(write.get(), -52);
}

TEST(Rdt, CreateFailsWithItsReasonAndFreesTheRecord)
{
    CSessionPair pair;
    EXPECT_EQ(RDT_Create(-1, 1, 0), -14);
    EXPECT_EQ(RDT_Create(pair.sid, 1, 3), -10007);
    EXPECT_EQ(RDT_Create_Exit(pair.sid, 3), -10008);
    auto create = Start([&] { return RDT_Create(pair.sid, 0, 3); });
    EXPECT_TRUE(WaitUntil([&] { return RDT_Create_Exit(pair.sid, 3) == 0; }));
    EXPECT_EQ(create.get(), -10015);

    EXPECT_EQ(pair.OpenRdt(4).first, 0);
    EXPECT_EQ(RDT_Create(pair.sid, 1, 4), -10012);
    pair.device.Close(pair.deviceSid);
    char byte = 0;
    EXPECT_EQ(RDT_Read(0, &byte, 1, kLong), -22);
}

TEST(Rdt, FlushAndUrgentDataKeepTheStreamsOrderInATableOfOne)
{
    RDT_Set_Max_Channel_Number(1);
    CSessionPair pair("introduces=False");
    EXPECT_EQ(RDT_Set_Max_Session_Number(128), 128);
    const auto [near, far] = pair.OpenRdt(0);
    EXPECT_EQ(RDT_Create(pair.sid, 1, 1), -10002);
    EXPECT_EQ(RDT_Set_Max_Pending_ACK_Number(near, 1), 0);

    // With the lock held, nothing is acknowledged and no timer flushes.
    IDLINK_Session_Lock();
    RDT_Write(near, "a", 1);
    RDT_Write(near, "b", 1);
    EXPECT_EQ(RDT_Flush(near), 0);
    RDT_PRIVATE_STATUS status{};
    EXPECT_EQ(RDT_Private_Status_Check(RDT_GUARD, near, &status), 0);
    EXPECT_EQ(std::tuple(status.status.BufSizeInSendQueue, status.sendLimit, status.channelCount),
              std::tuple(2u, 2, 1));
    RDT_Write(near, "c", 1);
    RDT_Write_UrgentData(IDLINK_GUARD, near, "?", 1);
    RDT_Write_UrgentData(RDT_GUARD, near, std::string(1281, '?').data(), 1281);
    RDT_Write_UrgentData(RDT_GUARD, near, "d", 1);
    IDLINK_Session_unLock();

    EXPECT_EQ(RDT_Destroy(near), 0);
    Bytes received(4);
    EXPECT_EQ(pair.device.rdt.Read(far, received, 0), 4);
    EXPECT_EQ(AsText(received), "abcd");
}

TEST(Rdt, BacklogHoldsWritersAndDestroyDeliversIt)
{
    CSessionPair pair("introduces=False");
    const auto [near, far] = pair.OpenRdt(0);
    const std::string data(1280 * 820, 'x');
    pair.service.Run("loss = 1");
    ASSERT_EQ(RDT_Write(near, data.data(), 1280 * 820), 1280 * 820);
    RDT_Set_Max_SendBuffer_Size(near, 1280 * 820 + 1);
    EXPECT_EQ(RDT_Write(near, "yz", 2), -10017);
    RDT_Set_Max_SendBuffer_Size(near, -1);
    auto write = Start([near = near] { return RDT_Write(near, "yz", 2); });
    EXPECT_TRUE(IsStalled(write));
    pair.service.Run("loss = 0");
    EXPECT_EQ(write.get(), 2);
    EXPECT_EQ(RDT_Destroy(near), 0);
    IDLINK_Session_Close(pair.sid);

    RDT_PRIVATE_STATUS status{};
    Bytes received(2 * data.size());
    EXPECT_EQ(pair.device.rdt.Status(far, &status), 0);
    ASSERT_EQ(pair.device.rdt.Read(far, received, 0), std::ssize(data) + 2);
    EXPECT_TRUE(AsText(received).starts_with(data + "yz"));
    EXPECT_EQ(pair.device.rdt.Read(far, received, kLong), -10009);
    EXPECT_EQ(pair.device.rdt.Status(far, &status), -10006);
}

// Gives the client's and the device's result.
std::pair<int, int> Meet(CEndpoint& device, const char* clientKey, unsigned clientMode, unsigned deviceMode)
{
    auto listen = Start([&] { return device.library.Call(ListenSecurely, kLong, "right", deviceMode); });
    EXPECT_TRUE(WaitUntil([&] { return device.library.Call([](Context& ctx) { return ctx.device.listens; }) == 1; }));
    const int sid = IDLINK_Connect_ByUID2(kIdLinkUid, clientKey, clientMode);
    return {sid, listen.get()};
}

int CountSessions(CLibrary& library)
{
    return library.Call([](Context& ctx) {
        return static_cast<int>(std::ssize(ctx.sessions) - std::ranges::count(ctx.sessions, nullptr));
    });
}

TEST(KeyExchange, OnlyTheRightKeyAndMatchingModesGiveASession)
{
    CStandInIdLinkService service("relays=False");
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    const CClient client;
    const std::tuple<const char*, unsigned, unsigned, std::pair<int, int>> cases[] = {
        {"wrong", 1, 1, {-29, -29}}, {"wrong", 2, 2, {-29, -29}}, {"right", 0, 1, {-37, -34}},
        {"right", 1, 0, {-36, -35}}, {"", 0, 2, {0, 0}},          {"", 2, 0, {0, 0}},
        {"right", 2, 2, {0, 0}},
    };
    for (const auto& [key, clientMode, deviceMode, results] : cases) {
        SCOPED_TRACE(Format("%s %u %u", key, clientMode, deviceMode));
        ASSERT_EQ(Meet(device, key, clientMode, deviceMode), results);
        if (results.first == 0) {
            EXPECT_EQ(CClient::Info(0).isProtected, *key != '\0');
            IDLINK_Session_Close(0);
            device.Close(0);
        }
        EXPECT_EQ(CountSessions(device.library) + CountSessions(CLibrary::Instance()), 0);
    }
}

TEST(KeyExchange, ClientCannotTalkItsWayPastTheProof)
{
    CStandInIdLinkService service("relays=False");
    CEndpoint device;
    device.LogIn(kIdLinkUid);
    CEndpoint intruder([](Options& options) { options.lanTimeout = 0ms; });
    auto listen = Start([&] { return device.library.Call(ListenSecurely, kLong, "right", 1u); });

    // It asks for the exchange, and then sends every message of it but the proof and the refusal.
    const int sid = intruder.library.Call(GetSessionId);
    intruder.library.Call([sid](Context& ctx) { return SessionAt(ctx, sid)->clientSecureMode = IDLINK_SECURE_ALWAYS; });
    ASSERT_EQ(intruder.library.Call(ConnectOnSession, kIdLinkUid, sid), sid);
    const auto hasKey = [](Context&, Session& session) { return session.key.has_value(); };
    ASSERT_TRUE(WaitUntil(
        [&] { return device.library.CallOn(0, [](Context&, Session& s) { return s.exchange.IsRunning(); }) == 1; }));
    intruder.library.CallOn(sid, [](Context& ctx, Session& session) {
        for (const unsigned step : {0x0701, 0x0703, 0x0705})
            SendData(ctx, session, {.kind = 4}, CBody().Zeros(34).U16(step).Zeros(2));
        return 0;
    });
    EXPECT_TRUE(IsStalled(listen));
    EXPECT_NE(device.library.CallOn(0, hasKey), 1);
    EXPECT_EQ(RunOutOfTime(std::move(listen)), -29);
}

TEST(KeyExchange, ProtectedSessionsWorkOnEveryPath)
{
    for (const auto& [server, relayKind] : {std::pair{"relays=False", 0}, {"introduces=False", 1}, {"", 2}}) {
        SCOPED_TRACE(relayKind);
        CSessionPair pair(server);
        IDLINK_Session_Close(pair.sid);
        pair.device.Close(pair.deviceSid);
        if (relayKind == 2)
            IDLINK_TCPRelayOnly_TurnOn();
        std::tie(pair.sid, pair.deviceSid) = Meet(pair.device, "right", 1, 1);
        ASSERT_TRUE(CClient::Info(pair.sid).isProtected);
        EXPECT_EQ(CClient::Info(pair.sid).relayKind, relayKind);
        pair.Exchange(20'000);
        // Its relay can read the key exchange alone, whose last message may come after the data.
        const int relay = CLibrary::Instance().CallOn(pair.sid, [](Context&, Session& s) { return int{s.relayId}; });
        EXPECT_EQ(pair.service.Run(Format("str(sorted(clear_kinds[%d]))", relay)), relayKind == 0 ? "[]" : "[4]");
        IDLINK_Session_Close(pair.sid);
        EXPECT_EQ(pair.DeviceReads(0), "-22");
    }
}

} // namespace
} // namespace Qiv::Test
