// The operations that nothing in the SDK calls.
#include "base/Socket.h"
#include "nvr/NvrTest.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"
#include "sdk/nvr/proxy/CSOCKManager.h"
#include "sdk/nvr/proxy/RelayFrame.h"

using namespace Qiv;
using namespace Qiv::Test;
using namespace QivSdk;

namespace {

using Spare = CNvrTest;

TEST_F(Spare, AudioAndByMacRequestsHaveTheirPayloads)
{
    Protocol::CSharedUsrInfo usr;
    usr.Update([&](Protocol::tagUsrInfo& record) {
        record = {.ip = "127.0.0.1", .usr = "admin", .ipWebPort = recorder.Port(), .ipMediaPort = recorder.Port()};
        CopyText(record.pwd, CStandInRecorder::kPassword);
    });
    Protocol::CNvrProtocol protocol(usr, nullptr, nullptr);
    EXPECT_EQ(protocol.OpenAudio(40, 7, 1), QIVCMDRET_NO_ADAPTER);
    // The download stays unanswered, so it is still under way when the request by MAC is made.
    recorder.Run("unanswered = {290}");
    protocol.StartWork();
    protocol.StartVideo(1, {});
    recorder.Await("seen(256)");
    const QIVNVR_RecordNode node{};
    protocol.DownLoadRecord(std::span(&node, 1));
    recorder.Await("seen(290)");

    EXPECT_EQ(protocol.OpenAudio(40, 7, 1), QIVCMDRET_OK);
    EXPECT_EQ(protocol.CloseAudio(41, 1), QIVCMDRET_OK);
    EXPECT_EQ(protocol.DownLoadRecordByMac({1, 2, 3, 4, 5}, "00626E000001"), QIVCMDRET_OK);
    recorder.Await("seen(258) and seen(303)");
    // Request 303 has six words, which are 24 bytes, and then the MAC in a field of 16, together
    // 40.
    EXPECT_EQ(recorder.Run("words(258), words(303, 6), text(last(303).payload[24:]), len(last(303).payload)"),
              "('1 7', '71002 1 2 3 4 5', '00626E000001', 40)");
}

TEST(RelayClients, AreFoundInTheOrderOfTheirArrival)
{
    CSOCKManager clients;
    for (const auto& [uid, role] : {std::pair{"A", 5}, {"B", 0}, {"A", 0}, {"A", 0}})
        clients.addSocket({uid, std::make_shared<CFd>(Net::OpenSocket(SOCK_STREAM)), 10, 11, 0, role});
    const std::vector<int> fds = clients.getSockList();

    // The first A has role 5, so the lookup for role 0 passes over it and takes the third arrival.
    EXPECT_EQ(clients.getClientSockfd("A", 0, 0), fds[2]);
    EXPECT_EQ(clients.getClientSockfd("A", 0, 1), 0);
    EXPECT_EQ(clients.deleteMediaRDTfd("A") + clients.deleteCtrlRDTfd("C"), -1);
    // The sum checks two entries at once: the first A has lost its value and gives -1, the later A
    // keeps its 11.
    EXPECT_EQ(clients.getMediaRDTInfo("A")->mediaRdt + clients.getClientSockInfo(fds[2])->mediaRdt, -1 + 11);
    EXPECT_EQ(clients.deleteCtrlSocket("A"), 0);
    EXPECT_EQ(clients.getClientSockfd("A", 0, 0), fds[3]);
    EXPECT_EQ(clients.deleteSocket(fds[2]), 0);
    EXPECT_EQ(clients.deleteAllSocketByUId("A"), 1);

    EXPECT_EQ(UnpackHeart(packBuffer(9, 0, 6, 0)), 9);
    EXPECT_EQ(UnpackHeart(packBuffer(9, 0, 1, 0)), -1);
}

} // namespace
