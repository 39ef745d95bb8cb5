#include "p2p/CUpnpMapper.h"
#include "p2p/Fixtures.h"

namespace Qiv::P2p {
namespace {

using namespace Qiv::Test;

class Upnp : public testing::Test {
protected:
    void Start(uint16_t firstPort, int refusals)
    {
        m_gateway.emplace(PeerCommand("upnp_gateway.py", {"--refuse", std::to_string(refusals)}));
        ASSERT_EQ(m_gateway->ReadLine(), "ready");
        m_mapper.emplace(m_pool, firstPort).Start();
    }

    void AnswerSearch()
    {
        EXPECT_EQ(m_gateway->ReadLine(), "search");
        Clock::Advance(2s);
    }

    void ExpectRequests(const char* outcome, std::initializer_list<int> ports)
    {
        for (const int number : ports) {
            const std::string port = std::to_string(number);
            EXPECT_EQ(m_gateway->ReadLine(), outcome + (" " + port + " " + port + " UDP 127.0.0.1 0"));
        }
    }

    std::optional<CChildProcess> m_gateway;
    CPortPool m_pool;
    std::optional<CUpnpMapper> m_mapper;
};

TEST_F(Upnp, KeepsThreePortsMapped)
{
    Start(65534, 0);
    AnswerSearch();
    ExpectRequests("AddPortMapping", {65534, 65535, 1000});

    // The newest is the first out once it is there. The gateway has answered it, but the mapper may not yet have put
    // it: what is taken before it goes back as it was, under it, so that it is not buried under a port put back later.
    EXPECT_TRUE(WaitUntil([this] {
        std::vector<uint16_t> before;
        std::optional<uint16_t> port;
        while ((port = m_pool.Take()) && port != 1000)
            before.push_back(*port);
        for (auto back = before.rbegin(); back != before.rend(); ++back)
            m_pool.Put(*back);
        return port == 1000;
    }));
    ExpectRequests("AddPortMapping", {1001});
    m_mapper.reset();
    EXPECT_EQ(m_pool.Take(), std::nullopt) << "no gateway is known";
}

TEST_F(Upnp, GivesUpAPortAfterThreeRefusals)
{
    Start(2000, 3);
    AnswerSearch();
    ExpectRequests("refused", {2000, 2000, 2000});
    AnswerSearch();
    ExpectRequests("AddPortMapping", {2001, 2002, 2003});
}

} // namespace
} // namespace Qiv::P2p
