/*
 * Checks the DNS resolver against small scripted servers on loopback addresses, which receive a
 * query and send back datagrams built byte by byte. A lookup runs on another thread: the test
 * receives its query, answers with the id found in it, and compares the address that comes out,
 * where an empty text means failure. The servers to ask come from a resolver file and a fallback
 * setting, which the tests rewrite between lookups. One test uses dnsmasq and the system's own
 * resolver file to reach the socket and HTTP classes through a name.
 */
#include "base/Settings.h"
#include "sdk/net/CTCP.h"
#include "sdk/net/HttpRequest.h"
#include "sdk/net/TinyDNSResolver.h"
#include "support/Async.h"
#include "support/CChildProcess.h"
#include "support/CScopedSetting.h"
#include "support/CUndo.h"
#include "support/CWire.h"
#include "support/Files.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>

#include <set>

namespace {

using namespace Qiv::Test;
using namespace std::string_literals;

// In DNS form each label follows its length and a zero ends the name. The s suffix keeps the zero
// bytes, at which a plain C string would stop.
const std::string kName = "\3cam\7example\0"s;
const std::string kQuestion = kName + "\0\1\0\1"s;
// A compression pointer to offset 12, just behind the fixed header, where the question's name
// begins.
const std::string kPointer = "\xC0\x0C";

std::string Record(const std::string& owner, char type, char recordClass, const std::string& data)
{
    // The bytes are type, class, a time to live of 60 and the data length. Only the low byte of
    // the length is filled in, so the data must stay below 256 bytes.
    return owner + std::string{0, type, 0, recordClass, 0, 0, 0, 60, 0, static_cast<char>(data.size())} + data;
}

std::string Answer(const std::string& id, const std::vector<std::string>& records, char code = 0,
                   const std::string& question = kQuestion)
{
    // The id must be two bytes long. 0x81 marks a response with recursion desired, and the low
    // bits of `code` are the response code, such as 3 for no such name. The counts that follow are
    // one question and the number of records.
    std::string answer =
        id + std::string{'\x81', code, 0, 1, 0, static_cast<char>(records.size()), 0, 0, 0, 0} + question;
    for (const std::string& record : records)
        answer += record;
    return answer;
}

const std::string kRight = Record(kPointer, 1, 1, "\12\1\2\3");
const std::string kForged = Record(kPointer, 1, 1, "\6\6\6\6");

struct ScriptedServer {
    explicit ScriptedServer(const char* host, uint16_t port = 53) : wire(CWire::Bind(port, host)) {}

    // Takes the next query and returns its id.
    std::string Receive(int flags = 0)
    {
        char buffer[1024];
        socklen_t size = sizeof client;
        // The sender's address is kept in `client`, so Send answers whoever asked last.
        const ssize_t length =
            recvfrom(wire.Fd(), buffer, sizeof buffer, flags, reinterpret_cast<sockaddr*>(&client), &size);
        // A failed receive returns -1, which becomes an empty query and so an empty id; WasAsked
        // relies on that.
        query.assign(buffer, static_cast<size_t>(std::max<ssize_t>(length, 0)));
        return query.substr(0, 2);
    }

    // Asking also takes the query off the queue, so that a later Receive does not get a stale one.
    bool WasAsked() { return !Receive(MSG_DONTWAIT).empty(); }

    void Send(const std::string& datagram) const
    {
        sendto(wire.Fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&client),
               sizeof client);
    }

    CWire wire;
    sockaddr_in client{};
    std::string query;
};

class ResolverTest : public testing::Test {
protected:
    void SetUp() override { Configure("nameserver 127.0.0.2\n", ""); }

    // The resolver is built once with the path of this file, so the tests depend on each lookup
    // reading the file and the setting afresh.
    void Configure(std::string_view resolverFile, const char* fallback)
    {
        WriteFile(m_file, Qiv::AsBytes(resolverFile));
        m_fallback.reset();
        m_fallback.emplace("QIV_FALLBACK_RESOLVERS", fallback);
    }

    // The address, or an empty text.
    std::future<std::string> Lookup(const std::string& name = "cam.example")
    {
        return Start([this, name] {
            char address[16];
            return std::string(m_resolver.DirectResolve(name.c_str(), static_cast<int>(name.size()), address) ? address
                                                                                                              : "");
        });
    }

    std::optional<CScopedSetting> m_fallback;
    CTempDir m_folder;
    // The path needs the folder, and the resolver needs the path, so these members must keep their
    // order.
    std::string m_file = m_folder / "resolv.conf";
    TinyDNSResolver m_resolver{m_file.c_str()};
    ScriptedServer m_server{"127.0.0.2"};
};

TEST_F(ResolverTest, SocketsFollowACnameFromDnsmasq)
{
    // In a mount namespace of this test's own, its file stands in for the system's.
    Configure("nameserver 127.0.0.53\n", "");
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    // Mounts are made private first, so that the bind mount below does not spread to the rest of
    // the system.
    ASSERT_EQ(mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount(m_file.c_str(), "/etc/resolv.conf", "none", MS_BIND, nullptr), 0);
    // The namespace stays this thread's, where the tests after this one run.
    const CUndo systemFile({"umount", "/etc/resolv.conf"});

    // With exec, dnsmasq takes the shell's place and is itself the child process. Its log goes to
    // standard error, which is redirected so that the line saying it has started can be awaited.
    CChildProcess dnsmasq({"sh", "-c",
                           "exec dnsmasq --no-daemon --conf-file=/dev/null --no-resolv --no-hosts --bind-interfaces "
                           "--listen-address=127.0.0.53 --local=/example/ --host-record=real.example,127.0.0.1 "
                           "--cname=cam.example,real.example 2>&1"});
    ASSERT_NE(dnsmasq.ReadLine().find("started"), std::string::npos);
    EXPECT_EQ(Lookup("Cam.Example").get(), "127.0.0.1");
    EXPECT_EQ(Lookup("nobody.example").get(), "");

    const CWire listener = CWire::Listen(80);
    QivSdk::CTCP socket;
    // Connect writes the resolved address over the name, so the buffer must be writable and have
    // room for an address.
    char host[20] = "cam.example";
    socket.CreateSocket();
    EXPECT_EQ(socket.Connect(host, 80, 3000), QivSdk::_SOCKET_OK);
    EXPECT_STREQ(host, "127.0.0.1");
    listener.Accept();

    const auto request = Start([] { return HttpRequest().GetRequest("http://cam.example", nullptr, 3000); });
    EXPECT_TRUE(listener.Accept().ReadThrough("\r\n\r\n").starts_with("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
}

TEST_F(ResolverTest, BelievesOnlyTheAskedServerWithItsIdAndQuestion)
{
    std::set<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        auto address = Lookup();
        const std::string id = m_server.Receive();
        ids.insert(id);
        EXPECT_EQ(m_server.query, id + "\1\0\0\1\0\0\0\0\0\0"s + kQuestion);

        // Every forgery is sent to the right client port ahead of the true answer, and each has
        // one thing wrong: a bit of the id, the question, the sender's address or the sender's
        // port.
        m_server.Send(Answer({id[0], static_cast<char>(id[1] ^ 1)}, {kForged}));
        m_server.Send(Answer(id, {kForged}, 0, "\3cat\7example\0\0\1\0\1"s));
        ScriptedServer impostors[] = {ScriptedServer("127.0.0.3"), ScriptedServer("127.0.0.2", 54)};
        for (ScriptedServer& impostor : impostors) {
            impostor.client = m_server.client;
            impostor.Send(Answer(id, {kForged}));
        }
        m_server.Send(Answer(id, {kRight}));
        EXPECT_EQ(address.get(), "10.1.2.3");
    }
    // Four ids drawn at random from 65536 would practically never all be equal, while a constant
    // id fails here.
    EXPECT_GT(ids.size(), 1U);
}

TEST_F(ResolverTest, SkipsOtherRecordsAndSurvivesEveryTruncation)
{
    // Only the last record is usable. The others are an alias to x.cam.example, a record of
    // another class, and an address with five bytes instead of four; their owners mix full names,
    // pointers and both.
    const std::vector<std::string> records = {
        Record(kName, 5, 1, "\1x" + kPointer), Record("\1x" + kPointer, 1, 3, "\6\6\6\6"),
        Record(kPointer, 1, 1, "\6\6\6\6\6"), Record("\1x" + kName, 1, 1, "\12\1\2\3")};
    const size_t whole = Answer("id", records).size();
    // The header takes 12 bytes and the question 17, so sizes 0 to 28 are ignored. From 29 up to
    // 119 the cut answer ends the lookup without an address, and only all 120 bytes give one.
    for (size_t size = 0; size <= whole; ++size) {
        auto address = Lookup();
        const std::string id = m_server.Receive();
        m_server.Send(Answer(id, records).substr(0, size));

        // What does not even hold the question is not an answer, so the wait goes on.
        const bool ignored = size < Answer(id, {}).size();
        if (ignored)
            m_server.Send(Answer(id, records));
        EXPECT_EQ(address.get(), ignored || size == whole ? "10.1.2.3" : "") << size;
    }
}

TEST_F(ResolverTest, AsksTwoServersAtOnceAndThenTheFallback)
{
    Configure("nameserver 127.0.0.2\nnameserver 127.0.0.3\n", "127.0.0.4");
    ScriptedServer second("127.0.0.3");
    ScriptedServer fallback("127.0.0.4");
    auto address = Lookup();
    m_server.Receive();
    // This answer carries an address but also code 3, so the address must not be used; the first
    // server stays silent, and the fallback decides.
    second.Send(Answer(second.Receive(), {kForged}, 3));
    fallback.Send(Answer(fallback.Receive(), {kRight}));
    EXPECT_EQ(address.get(), "10.1.2.3");

    Configure("", "127.0.0.4");
    address = Lookup();
    fallback.Send(Answer(fallback.Receive(), {kRight}));
    EXPECT_EQ(address.get(), "10.1.2.3");

    // A query that cannot be sent fails at once.
    Configure("nameserver 255.255.255.255\n", "127.0.0.4");
    // The system refuses a datagram to the broadcast address on a socket that has not enabled
    // broadcasting.
    address = Lookup();
    fallback.Send(Answer(fallback.Receive(), {kRight}));
    EXPECT_EQ(address.get(), "10.1.2.3");

    Configure("", "");
    EXPECT_EQ(Lookup().get(), "");
    EXPECT_FALSE(m_server.WasAsked() || fallback.WasAsked());
}

TEST_F(ResolverTest, SaysWhyANameDoesNotResolve)
{
    auto address = Lookup();
    m_server.Send(Answer(m_server.Receive(), {}, 3));
    EXPECT_EQ(address.get(), "");
    EXPECT_EQ(m_resolver.FailureReason(), "no such name (127.0.0.2)");

    address = Lookup();
    // The answer is valid but holds only an alias, which is told apart from a name that does not
    // exist.
    m_server.Send(Answer(m_server.Receive(), {Record(kPointer, 5, 1, "\1x" + kPointer)}));
    EXPECT_EQ(address.get(), "");
    EXPECT_EQ(m_resolver.FailureReason(), "the name has no IPv4 address (127.0.0.2)");

    EXPECT_EQ(RunOutOfTime(Lookup()), "");
    EXPECT_EQ(m_resolver.FailureReason(), "no name server answered within 5 s (127.0.0.2)");
    // This also removes the unanswered query, so that the last lookup of this test reads its own.
    EXPECT_TRUE(m_server.WasAsked());

    // A server that is not there says so, and the wait ends with the last of them.
    Configure("nameserver 127.0.0.8\nnameserver 127.0.0.9\n", "");
    address = Lookup();
    EXPECT_EQ(address.wait_for(std::chrono::seconds(4)), std::future_status::ready); // Before its own time-out.
    EXPECT_EQ(address.get(), "");
    EXPECT_EQ(m_resolver.FailureReason(), "no name server listens at 127.0.0.8, 127.0.0.9");

    Configure("nameserver 127.0.0.8\nnameserver 127.0.0.2\n", "");
    address = Lookup();
    // The refusal from the first address must not end the wait for the second server.
    m_server.Send(Answer(m_server.Receive(), {kRight}));
    EXPECT_EQ(address.get(), "10.1.2.3");
}

TEST_F(ResolverTest, AServerThatARouterForbidsDropsOutAlone)
{
    // A router that forbids the way to the first server answers for it, as routers do, with an ICMP error.
    RunCommand({"nft", "-f", "-"}, "table ip forbid { chain c { type filter hook input priority 0; "
                                   "ip daddr 127.0.0.8 udp dport 53 reject with icmp type host-prohibited; }; }");
    const CUndo allowed({"nft", "delete table ip forbid"});
    Configure("nameserver 127.0.0.8\nnameserver 127.0.0.2\n", "");
    auto address = Lookup();
    // The first query was refused before the second arrived: the resolver finds the refusal first.
    m_server.Send(Answer(m_server.Receive(), {kRight}));
    EXPECT_EQ(address.get(), "10.1.2.3");

    Configure("nameserver 127.0.0.8\n", "");
    address = Lookup();
    EXPECT_EQ(address.wait_for(std::chrono::seconds(4)), std::future_status::ready); // Before its own time-out.
    EXPECT_EQ(address.get(), "");
    // Unlike a closed port, the router's error is not reported as nobody listening.
    EXPECT_EQ(m_resolver.FailureReason(), "no answer could be read from the name servers (127.0.0.8)");
}

TEST_F(ResolverTest, SendsNothingForAMalformedName)
{
    const std::string label(63, 'a');
    // A label may have 63 characters, so the one with 64 is too long. In the last name each label
    // fits, but together they make 257 characters, beyond what DNS allows.
    for (const std::string& name :
         {""s, "cam."s, ".cam"s, "a..b"s, label + "a", label + "." + label + "." + label + "." + label + ".a"})
        EXPECT_EQ(Lookup(name).get(), "") << name;
    EXPECT_FALSE(m_server.WasAsked());
}

TEST_F(ResolverTest, GivesUpOnSilenceAndOnAQuit)
{
    EXPECT_EQ(RunOutOfTime(Lookup()), "");
    EXPECT_TRUE(m_server.WasAsked());

    auto address = Lookup();
    // Taking the query first makes sure that the quit arrives while the lookup is waiting for its
    // answer.
    m_server.Receive();
    m_resolver.QuitParseDNS();
    EXPECT_EQ(address.wait_for(std::chrono::seconds(4)), std::future_status::ready); // Before its own time-out.
    EXPECT_EQ(address.get(), "");
    // The quit outlasts the lookup it ended: this one fails without a query, until PrepareParseDNS
    // lifts it.
    EXPECT_EQ(Lookup().get(), "");
    EXPECT_FALSE(m_server.WasAsked());

    m_resolver.PrepareParseDNS();
    address = Lookup();
    m_server.Send(Answer(m_server.Receive(), {kRight}));
    EXPECT_EQ(address.get(), "10.1.2.3");
}

} // namespace
