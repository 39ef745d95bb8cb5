#include "Helpers.h"

#include <arpa/inet.h>

#include <algorithm>

namespace Qiv::Test {
namespace {

std::vector<QIVDISCOVERY_NODE> Discover(int room = 10)
{
    std::vector<QIVDISCOVERY_NODE> nodes(room + 1);
    EXPECT_EQ(QivSdk_Discovery(nodes.data(), &room, 0), 0);
    nodes.resize(room);
    return nodes;
}

TEST(Discovery, ListsCamerasAndDropsOneThatGoes)
{
    CSdkSession staying("discoverable=True, media_port=0, name='Porch', uid='ABCDEFGHIJ0123456789'");
    CStandInCamera going("mac='f' * 16");
    ASSERT_TRUE(AdvanceUntil([] { return Discover().size() == 1; }));

    const auto firstHeard = Clock::now();
    going.Run("discoverable = True");
    std::vector<QIVDISCOVERY_NODE> nodes;
    ASSERT_TRUE(AdvanceUntil([&] { return (nodes = Discover()).size() == 2; }));
    EXPECT_TRUE(std::ranges::any_of(nodes, [](const auto& node) { return node.mac == std::string(15, 'F'); }));
    EXPECT_EQ(Discover(1).size(), 1u);
    EXPECT_EQ(QivSdk_Discovery(nullptr, nullptr, 0), 7);

    going.Run("kill()");
    ASSERT_TRUE(AdvanceUntil([&] { return (nodes = Discover()).size() == 1 && nodes[0].mac[0] != 'F'; }));
    EXPECT_GT(Clock::now() - firstHeard, 8s);
    const QIVDISCOVERY_NODE& node = nodes[0];
    EXPECT_STREQ(node.mac, "00626E4A1B2C");
    EXPECT_STREQ(node.name, "Porch");
    EXPECT_STREQ(node.uid, "ABCDEFGHIJ0123456789");
    EXPECT_EQ(uint32_t{node.ip}, inet_addr("127.0.0.1"));
    EXPECT_EQ((Numbers{node.webPort, node.mediaPort}), (Numbers{staying.camera.WebPort(), staying.camera.MediaPort()}));
}

TEST(Discovery, ACameraThatMovedIsFoundByItsId)
{
    CSdkSession session("discoverable=True, host='127.0.0.7'");
    ASSERT_TRUE(AdvanceUntil([] { return Discover().size() == 1; }));
    session.Use(QivSdk_Create3("127.0.0.1", "", "", "admin", "secret", 1, 1, 0, 0, "00626e4a1b2c", QIVIPC_H264,
                               QIVCNTYPE_IP, QIVSTREAM_MAIN));
    EXPECT_EQ(session.Login(), 0);
    EXPECT_TRUE(Contains(session.Cgi("cmd=getDevName"), "Stand-in"));
}

} // namespace
} // namespace Qiv::Test
