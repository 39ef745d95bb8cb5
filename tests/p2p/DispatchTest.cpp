#include "base/Text.h"
#include "p2p/DispatchWire.h"
#include "p2p/Fixtures.h"

#include <future>

namespace Qiv::P2p {
namespace {

using Servers = std::vector<DispatchServer>;

TEST(DispatchList, IsSplitAtCommasAndSemicolons)
{
    // Empty entries and a closing separator are skipped. The last colon parts host from port, so
    // "::1:65534x" gives the host ::1, and what follows the digits is ignored.
    EXPECT_EQ(ReadServerList("a:9999;b:1,"), Servers({{"a", 9999}, {"b", 1}}));
    EXPECT_EQ(ReadServerList("a:9999;;::1:65534x"), Servers({{"a", 9999}, {"::1", 65534}}));
    // Ports run from 1 to 65534. 75535 would pass as 9999 if it were cut to 16 bits (75535 -
    // 65536), and one entry without a port spoils the whole list.
    for (const char* list : {"", "a", "a:", ":9", "a:0", "a:65535", "a:75535", "a:1;b"})
        EXPECT_EQ(ReadServerList(list), std::nullopt) << list;
}

class Dispatch : public CLibraryTest {
protected:
    static void OnReply(p2p_dispatch_requester*, int status, void* self, char* text, unsigned short port,
                        unsigned value)
    {
        EXPECT_EQ(ThreadName(), "p2p");
        static_cast<Dispatch*>(self)->m_promise.set_value(
            Format("%d %s %d %u", status, text ? text : "null", port, value));
    }

    // The header takes 12 bytes, the host is padded or cut to 64, which ends at offset 76, and the
    // tail adds port 0x0d96 = 3478 and value 0x2a = 42, 82 bytes in all. The length field holds
    // the size asked for, so a cut reply still agrees with its own header.
    static Bytes Reply(std::string_view host, size_t size = 82, const char* result = "00000000")
    {
        Bytes reply = FromHex(Format("03 %04zx 04 acdf 0000 %s", size, result));
        reply.insert(reply.end(), host.begin(), host.end());
        reply.resize(76);
        const Bytes tail = FromHex("0d96 0000002a");
        reply.insert(reply.end(), tail.begin(), tail.end());
        reply.resize(size);
        return reply;
    }

    void Query(const char* list) { ASSERT_EQ(p2p_query_dispatch_server("UID", list, this, OnReply, &m_requester), 0); }
    bool IsAnswered() { return m_outcome.wait_for(0s) == std::future_status::ready; }

    const CWire m_server = CWire::Bind(9999, "127.0.0.1");
    p2p_dispatch_requester* m_requester = nullptr;
    std::promise<std::string> m_promise; // throws when it is set twice
    std::future<std::string> m_outcome = m_promise.get_future();
};

TEST_F(Dispatch, TakesTheFirstSoundReplyOfAServerThatWasAsked)
{
    Query("127.0.0.1:9998;127.0.0.1:9999");
    const auto [client, query] = Receive(m_server);
    Bytes expected = FromHex("03 0088 03 acdf 0000 554944");
    expected.resize(136);
    EXPECT_EQ(query, expected);

    SendTo(CWire::Bind(0, "127.0.0.1"), client, Reply("stranger"));
    Bytes wrongLength = Reply("length");
    wrongLength.push_back(0);
    Bytes wrongMagic = Reply("magic");
    wrongMagic[4] = 0;
    // The 11-byte reply has a non-zero result but lacks the last byte of the header. The line
    // break in "a\n10" would blur the callback's text, where one follows the host.
    for (const Bytes& bad :
         {wrongLength, wrongMagic, Reply("short", 81), Reply("", 11, "01000000"), Reply(""), Reply("a\n10")})
        SendTo(m_server, client, bad);
    SendTo(m_server, client, Reply(std::string(64, 'h')));
    SendTo(m_server, client, Reply("second"));

    EXPECT_EQ(m_outcome.get(), "0 " + std::string(63, 'h') + "\n2 3478 42");
    destroy_p2p_dispatch_requester(m_requester);
}

TEST_F(Dispatch, RegistersAndReportsARefusalInHostByteOrder)
{
    // The second text starts at offset 136 of the 200-byte request, which leaves it 64 bytes, so
    // 64 characters have no room for a closing zero.
    EXPECT_EQ(p2p_request_dispatch_server("id", std::string(64, 'v').c_str(), "a:1", this, OnReply, &m_requester),
              70004);
    EXPECT_EQ(p2p_query_dispatch_server("UID", "", this, OnReply, &m_requester), 70004);

    ASSERT_EQ(p2p_request_dispatch_server("id", "v", "127.0.0.1:9999", this, OnReply, &m_requester), 0);
    const auto [client, request] = Receive(m_server);
    Bytes expected = FromHex("03 00c8 01 acdf 0000 6964");
    expected.resize(200);
    expected[136] = 'v';
    EXPECT_EQ(request, expected);
    SendTo(m_server, client, Reply("", 12, "05000000"));
    EXPECT_EQ(m_outcome.get(), "5 \n2 0 0");
}

TEST_F(Dispatch, AsksEightTimesAndTimesOut)
{
    const Deadline begun = Clock::now();
    Query("127.0.0.1:9999");
    ASSERT_TRUE(AdvanceUntil([this] { return IsAnswered(); }));
    EXPECT_GE(Clock::now() - begun, 25500ms);
    EXPECT_EQ(m_outcome.get(), "70009 null 0 0");
    int count = 0;
    for (; m_server.IsReadable(); ++count)
        Receive(m_server);
    EXPECT_EQ(count, 8);
}

TEST_F(Dispatch, ResolvesNamesAndMayBeDestroyedMeanwhile)
{
    // None of these requesters may report once it is destroyed: the promise can be set only once,
    // and the last query needs it.
    for (int i = 0; i < 20; ++i) {
        Query("localhost:9997");
        destroy_p2p_dispatch_requester(m_requester);
    }
    Query("127.1:9999"); // no literal, yet the system's resolver knows it
    SendTo(m_server, Receive(m_server).first, Reply("host"));
    EXPECT_EQ(m_outcome.get(), "0 host\n2 3478 42");
}

TEST_F(Dispatch, LogsEachStepUnderTheCallersHandleAndTheEntrysIndex)
{
    CKeptLog log;
    Query("localhost:9997;127.0.0.1:9999");
    log.Bind("requester", Format("%p", static_cast<void*>(m_requester)));
    SendTo(m_server, Receive(m_server).first, Reply("host"));
    EXPECT_EQ(m_outcome.get(), "0 host\n2 3478 42");
    EXPECT_TRUE(log.AwaitInOrder({
        {"p2p_ds", "p2p_query_dispatch_server UID localhost:9997;127.0.0.1:9999"},
        {"p2p_ds", "create_p2p_dispatch_requester begin"},
        {"get_addr_info_thread", "pj_getaddrinfo begin {requester} 0 localhost"},
        {"p2p_ds", "create_p2p_dispatch_requester end"},
        {"get_addr_info_thread", "pj_getaddrinfo end {requester} 0 0"},
        {"on_get_addr_info", "on_get_addr_info ok 0 {address}:9997"},
    }));
    // A list of its own, because the server's reply and the end of the name lookup may come in
    // either order.
    EXPECT_TRUE(log.AwaitInOrder({
        {"p2p_ds", "create_p2p_dispatch_requester end"},
        {"p2p_ds", "on_request_data_recvfrom {requester} 0"},
    }));

    destroy_p2p_dispatch_requester(m_requester);
    EXPECT_TRUE(log.AwaitInOrder({
        {"p2p_ds", "destroy_p2p_dispatch_requester {requester}"},
        {"p2p_ds", "dispatch_requester_on_destroy {requester}"},
    }));
}

} // namespace
} // namespace Qiv::P2p
