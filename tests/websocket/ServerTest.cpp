/*
 * Drives the WebSocket server over real loopback connections, and compares both the bytes it sends
 * and the callbacks it makes. The fixture runs one server on a thread of its own; Play sends a
 * script of bytes, waits for the closing callback and returns the answer with the notes that
 * Callback made. Callback runs while the test goes on, so a mutex guards the notes and the count
 * of closings is atomic. Many scripts end with kHello: its echo shows that the server still takes
 * frames, and a missing echo that it does not.
 */
#include "qiv/websocket.h"
#include "support/Async.h"
#include "support/CChildProcess.h"
#include "support/CNoDescriptors.h"
#include "support/CScopedSetting.h"
#include "support/CWire.h"
#include "support/Files.h"
#include "support/Wait.h"
#include "websocket/CWebParse.h"
#include "websocket/I_Sock.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

using namespace Qiv::Test;
using namespace std::string_literals;

namespace {

// The Python script, the curl addresses and the Host headers below spell this port out, so they
// must change with it.
constexpr uint16_t kPort = 7000;

// The examples of RFC 6455, sections 1.3 and 5.7.
const std::string kKey = "dGhlIHNhbXBsZSBub25jZQ==";
// 0x81 is a whole text message, and 5 its length, with no mask.
const std::string kHello = "\x81\x05Hello";
// The same message masked: 0x85 is the mask bit and the length 5, then come four bytes of key. The
// first letter is 0x7f ^ 0x37 = 0x48, "H".
const std::string kMaskedHello = "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58";
// The server answers in binary frames (0x82), also to a text message.
const std::string kEcho = "\x82\x05Hello";
const std::string kProtocolError = "\x88\x02\x03\xea"; // a close frame with 1002
const std::string kSwitching = "HTTP/1.1 101 Switching Protocols\r\nConnection:Upgrade\r\n"
                               "Server:gorvic websocket server\r\nUpgrade:WebSocket\r\n"
                               "Access-Control-Allow-Credentials:true\r\nAccess-Control-Allow-Headers:content-type\r\n"
                               "Sec-WebSocket-Accept:s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// `more` stands right before the blank line that ends the head, so each header in it must bring
// its own line end.
std::string Handshake(const std::string& more = "")
{
    return "GET / HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: " + kKey + "\r\n" + more + "\r\n";
}

std::string Error(const std::string& status)
{
    return "HTTP/1.1 " + status + "\r\nServer: tamr\r\nContent-Length: 0\r\nConnection: Close\r\n\r\n";
}

// A server that echoes messages and notes each callback as "type length data".
class Server : public testing::Test {
protected:
    using Calls = std::vector<std::string>;

    void SetUp() override
    {
        ASSERT_EQ(WebSocketCreateSvr(m_server, kPort, 0), 1);
        // The run lasts until someone quits the server, so it needs a thread. `this` comes back to
        // Callback as its context.
        m_thread = std::thread([this] { EXPECT_EQ(WebSocketServerRun2(m_server, Callback, this, nullptr), 1); });
    }

    void TearDown() override
    {
        // A test may have quit the server already; quitting again is allowed. The thread must be
        // joined before the release, as its run uses the instance.
        WebSocketUserQuit(m_server);
        m_thread.join();
        WebSocketReleaseInstance(m_server);
    }

    // Plays one connection, and returns what the server sent and the callbacks before the closing one.
    std::pair<std::string, Calls> Play(const std::string& bytes, size_t pieceSize = std::string::npos)
    {
        // Read before connecting, so that the wait below cannot miss this connection's closing.
        const int closed = m_closed;
        const CWire client = CWire::Connect(kPort);
        for (std::string_view rest = bytes; !rest.empty(); rest.remove_prefix(std::min(pieceSize, rest.size()))) {
            client.Send(rest.substr(0, pieceSize));
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // so that most pieces are read alone
        }
        const std::string answer = client.Finish();
        // After the closing callback no more notes come from this connection. Taking them leaves
        // the list empty for the next Play.
        EXPECT_TRUE(WaitUntil([&] { return m_closed > closed; }));
        std::lock_guard lock(m_mutex);
        return {answer, std::exchange(m_calls, {})};
    }

    CWebSvr* const m_server = WebSocketGetInstance();
    std::atomic<int> m_closed = 0;

private:
    static int Callback(int type, I_Sock* connection, char* data, int length, void** context)
    {
        auto& self = *static_cast<Server*>(*context);
        if (type == WEBSVR_CLOSED) {
            // The program owns the connection and deletes it at this last callback. It returns
            // before the note is made, so closings are counted and not listed.
            delete connection;
            return ++self.m_closed;
        }
        if (data == "quit"s)
            WebSocketUserQuit(self.m_server);
        // A message that begins with "-" is noted but not echoed, which lets a test send much
        // without being sent as much back.
        if (type == WEBSVR_MESSAGE && *data != '-') {
            // SendFrameTimeOut gets a pointer that has kFrameHeadRoom spare bytes before it, so
            // the reply cannot be passed from the start of its buffer.
            std::string reply = std::string(kFrameHeadRoom, ' ') + data;
            connection->SendFrameTimeOut(reply.data() + kFrameHeadRoom, reply.size() - kFrameHeadRoom, kSendTries);
        }
        std::lock_guard lock(self.m_mutex);
        self.m_calls.push_back(std::to_string(type) + " " + std::to_string(length) + " " + data);
        return 0;
    }

    std::thread m_thread;
    std::mutex m_mutex;
    Calls m_calls;
};

TEST_F(Server, TalksToAForeignClient)
{
    // The sizes lie on both sides of each change in how a frame writes its length: up to 125 in 7
    // bits, up to 65535 in 16, and beyond that in 64. The reply is compared as bytes because it
    // comes in a binary frame.
    RunCommand({PythonPath(), "-c", R"(
import asyncio, websockets
async def main():
    async with websockets.connect("ws://127.0.0.1:7000") as page:
        for size in (0, 125, 126, 65535, 65536):
            text = "".join(chr(97 + i % 23) for i in range(size))
            await page.send(text)
            assert await page.recv() == text.encode(), size
        await page.send(["frag", "men", "ts"])
        assert await page.recv() == b"fragments"
        await (await page.ping(b"there?"))
    assert page.close_code == 1000, page.close_code
asyncio.run(main())
)"});
    EXPECT_TRUE(WaitUntil([&] { return m_closed == 1; }));
}

TEST_F(Server, UnitsArriveWholeAndInOrderHoweverTheyAreCut)
{
    const std::string longText(256, 'x');
    // 126 (0x7e) says that a 16-bit length follows, here 0x0100 = 256. The suffix `s` is needed:
    // without it the string would end at the zero byte. The frame is binary already, so its echo
    // is the same bytes.
    const std::string longFrame = "\x82\x7e\x01\x00"s + longText;
    // A ping and a pong stand between the two fragments "Hel" and "lo". The frame after the close
    // must bring neither an echo nor a callback.
    const std::string bytes = Handshake() + kMaskedHello + kHello + "\x01\x03Hel" + "\x89\x02hi" + "\x8a\x00"s +
                              "\x80\x02lo" + longFrame + "GET /r.CgI?x HTTP/1.1\r\n\r\n" + "\x88\x05\x03\xe9why" +
                              kHello;

    for (const size_t pieceSize : {size_t{1}, size_t{7}, bytes.size()}) {
        const auto [answer, calls] = Play(bytes, pieceSize);
        // The pong to "hi" goes out before the echo of the message it interrupted. The close is
        // answered with its code, 0x03e9 = 1001, and without its reason.
        EXPECT_EQ(answer, kSwitching + kEcho + kEcho + "\x8a\x02hi" + kEcho + longFrame + "\x88\x02\x03\xe9");
        // The length noted for a message counts the heads of its frames: 2 + 4 + 5 = 11 for the
        // masked one, 2 + 5 = 7 for the plain one, 5 + 4 = 9 for the two fragments and 4 + 256 =
        // 260 for the long one. For a CGI request it is the length of the target.
        EXPECT_EQ(calls, (Calls{"3 0 ", "0 11 Hello", "0 7 Hello", "0 9 Hello", "0 260 " + longText, "1 8 /r.CgI?x"}));
    }
}

TEST_F(Server, NothingOfAHostileUnitReachesTheProgram)
{
    // 127 (0x7f) says that a 64-bit length follows, here 0x80000 = 524288. The byte before it is
    // left to the cases, which make one half the start of a message and the other its end. Each
    // frame passes alone, but together they are too much, and the close says so with 0x03f1 =
    // 1009.
    const std::string halfMegabyte = "\x7f\0\0\0\0\0\x08\0\0"s + std::string(512 * 1024, 'x');
    const std::string headTooLarge = "GET /" + std::string(CWebParse::kMaxHeadSize, 'x');
    // The second length is so near 2^64 that adding the 10 bytes of the head would wrap to 2 and
    // look small. Further down, a continuation comes with no message begun, a new message begins
    // inside another, and a ping has 126 bytes, one more than a control frame may. kHello is 7
    // bytes long, the Content-Length of two requests: it is their body there and must not be read
    // as a frame.
    const std::pair<std::string, std::string> cases[] = {
        {"\x82\x7f\0\0\0\0\0\x0f\xff\xf7"s, ""}, // one byte more than fits
        {"\x82\x7f\xff\xff\xff\xff\xff\xff\xff\xf8"s, ""},
        {headTooLarge, Error("431 Request Header Fields Too Large")},
        {"\x02" + halfMegabyte + "\x80" + halfMegabyte, "\x88\x02\x03\xf1"},
        {"\x80\x01x", kProtocolError},
        {"\x01\x01x", kProtocolError},
        {"\x16\x03\x01\x02\x00"s, kProtocolError}, // how TLS begins
        {"\x89\x7e\x00\x7e"s + std::string(126, 'x'), kProtocolError},
        {"POST /a.cgi?b HTTP/1.1\r\nContent-Length: 7\r\n\r\n", ""},
        {"OPTIONS /" + std::string(73, 'x') + kHello + " HTTP/1.1\r\n\r\n", ""},
        {"GET /x HTTP/1.1\r\ncontent-length: 7\r\n\r\n", Error("404 not found")},
    };
    for (const auto& [bytes, expected] : cases) {
        const auto [answer, calls] = Play(Handshake() + bytes + kHello);
        EXPECT_EQ(answer, kSwitching + expected) << bytes.substr(0, 20);
        // Only the handshake's own callback came.
        EXPECT_EQ(calls, Calls{"3 0 "}) << bytes.substr(0, 20);
    }

    // The largest of each still passes, also when the head comes a byte at a time.
    const std::string largest = "\x82\x7f\0\0\0\0\0\x0f\xff\xf6"s + std::string(1024 * 1024 - 10, '-');
    EXPECT_EQ(Play(Handshake() + largest + kHello).first, kSwitching + kEcho);
    // The padding is a header's name. With its colon and line end, 3 bytes, the head comes to one
    // byte below kMaxHeadSize.
    const std::string head = Handshake(std::string(CWebParse::kMaxHeadSize - Handshake().size() - 4, 'x') + ":\r\n");
    ASSERT_EQ(head.size(), CWebParse::kMaxHeadSize - 1);
    EXPECT_EQ(Play(head + kHello, 16).first, kSwitching + kEcho);

    // One byte more is refused, and so is a head of 100 KB, however they come.
    for (const size_t size : {CWebParse::kMaxHeadSize + 1, size_t{100'000}}) {
        const std::string over = Handshake(std::string(size - Handshake().size() - 3, 'x') + ":\r\n");
        ASSERT_EQ(over.size(), size);
        for (const size_t pieceSize : {over.size(), size_t{16 * 1024}, size_t{1000}})
            EXPECT_EQ(Play(over + kHello, pieceSize).first, Error("431 Request Header Fields Too Large"))
                << size << " in pieces of " << pieceSize;
    }
}

TEST_F(Server, FramesComeOnlyAfterAHandshake)
{
    // Header names and the word "upgrade" match in any case, but "upgraded" is another word and
    // does not count. Where a request is refused without a handshake, the frame after it is still
    // read and refused in its turn, so both answers are expected.
    const std::pair<std::string, std::string> cases[] = {
        {"", kProtocolError},
        {"GET / HTTP/1.1\r\nconnection:upgrade\r\nSEC-WEBSOCKET-KEY:" + kKey + "\r\n\r\n", kSwitching + kEcho},
        {Handshake("Origin: http://anywhere.example\r\n"), kSwitching + kEcho},
        {"GET / HTTP/1.1\r\nConnection: Upgrade\r\n\r\n", Error("404 not found") + kProtocolError},
        {"GET / HTTP/1.1\r\nConnection: close, upgraded\r\nSec-WebSocket-Key: a\r\n\r\n",
         Error("404 not found") + kProtocolError},
        {"GET\r\n\r\n", Error("500 Server Bad") + kProtocolError},
        {"GET /a.cgi?b HTTP/1.1\r\n\r\n", kProtocolError},
    };
    for (const auto& [request, expected] : cases) {
        const auto [answer, calls] = Play(request + kHello);
        EXPECT_EQ(answer, expected) << request;
        // A message reaches the program exactly where its echo is expected.
        EXPECT_EQ(std::ranges::count(calls, "0 7 Hello"), answer.ends_with(kEcho) ? 1 : 0) << request;
    }
}

TEST_F(Server, AdmitsOnlyTheAllowedOrigins)
{
    // Held in an optional so that the list can be taken away within the test.
    std::optional<CScopedSetting> origins(std::in_place, "QIV_ALLOWED_ORIGINS",
                                          "http://a.example, http://b.example:88");

    EXPECT_EQ(Play(Handshake("Origin: http://b.example:88\r\n") + kHello).first, kSwitching + kEcho);
    // An origin must match whole: one lacks the port of its entry, and one merely begins with an
    // entry.
    for (const std::string origin : {"http://b.example", "http://a.example.evil", "null", ""}) {
        const CWire client = CWire::Connect(kPort);
        client.Send(Handshake("origin: " + origin + "\r\n") + kHello);
        EXPECT_EQ(client.Read(), Error("403 Forbidden")) << origin;
    }

    // Nor may such a page have files or CGI answers, or reach the program at all; and a browser's request that names
    // no origin counts as another site's unless it says otherwise.
    for (const std::string target : {"/a.cgi?b", "/x"}) {
        // An origin that is not on the list, and each Sec-Fetch-Site but "same-origin" and "none",
        // also an empty one.
        for (const std::string headers : {"Origin: http://c.example\r\n", "Sec-Fetch-Site: cross-site\r\n",
                                          "sec-fetch-site: same-site\r\n", "Sec-Fetch-Site: \r\n"}) {
            const auto [answer, calls] = Play("GET " + target + " HTTP/1.1\r\n" + headers + "\r\n" + kHello);
            EXPECT_EQ(answer, Error("403 Forbidden")) << target << headers;
            EXPECT_EQ(calls, Calls{}) << target << headers;
        }
    }
    // An allowed Origin decides before Sec-Fetch-Site, so it passes even as "cross-site". The last
    // request has neither header, and no Host, and passes too.
    for (const std::string headers :
         {"Origin: http://a.example\r\n", "Sec-Fetch-Site: same-origin\r\n", "Sec-Fetch-Site: none\r\n",
          "Origin: http://a.example\r\nSec-Fetch-Site: cross-site\r\n", ""})
        EXPECT_EQ(Play("GET /a.cgi?b HTTP/1.1\r\n" + headers + "\r\n").second, Calls{"1 8 /a.cgi?b"}) << headers;

    // Without the list, nothing is refused.
    origins.emplace("QIV_ALLOWED_ORIGINS", nullptr);
    EXPECT_EQ(Play("GET /a.cgi?b HTTP/1.1\r\nOrigin: http://c.example\r\nSec-Fetch-Site: cross-site\r\n\r\n").second,
              Calls{"1 8 /a.cgi?b"});
}

// With the list set, a request that a browser marks with neither Origin nor Sec-Fetch-Site passes for a program's only
// when it names this machine's loopback: a browser sends such a request unmarked to a host that it does not trust,
// such as 0.0.0.0, a mapped address or a stranger's name that resolves to 127.0.0.1.
TEST_F(Server, AnUnmarkedRequestMustNameTheLoopback)
{
    const CScopedSetting origins("QIV_ALLOWED_ORIGINS", "http://a.example");
    std::array<char, 256> name{};
    // One byte less than the array, which is zeroed, so the name ends in a zero even if it is cut.
    ASSERT_EQ(gethostname(name.data(), name.size() - 1), 0);
    // The whole of 127.x.x.x counts as loopback, with or without a port, and names match in any
    // case. Refused are the short form "127.1", a port that is no number, a bracket left open, an
    // empty Host and this machine's own name.
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1:7000", true},
        {"127.0.0.1", true},
        {"127.3.2.1:7000", true},
        {"LocalHost:7000", true},
        {"[::1]:7000", true},
        {"localhost", true},
        {"0.0.0.0:7000", false},
        {"[::ffff:127.0.0.1]:7000", false},
        {"[::]:7000", false},
        {"rebind.example:7000", false},
        {"localhost.example", false},
        {"127.0.0.1.example", false},
        {"127.1:7000", false},
        {"127.0.0.1:x", false},
        {"[::1", false},
        {"", false},
        {std::string(name.data()), false},
    };
    for (const auto& [host, admitted] : cases) {
        const auto [answer, calls] = Play("GET /a.cgi?b HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        EXPECT_EQ(calls, admitted ? Calls{"1 8 /a.cgi?b"} : Calls{}) << host;
        if (!admitted) {
            EXPECT_EQ(answer, Error("403 Forbidden")) << host;
        }
    }
    // A handshake too, and an admitted page anywhere.
    EXPECT_EQ(Play(Handshake("Host: 0.0.0.0:7000\r\n") + kHello).first, Error("403 Forbidden"));
    EXPECT_EQ(Play(Handshake("Host: 127.0.0.1:7000\r\n") + kHello).first, kSwitching + kEcho);
    // An allowed Origin is enough, whatever the Host.
    EXPECT_EQ(Play(Handshake("Host: rebind.example:7000\r\nOrigin: http://a.example\r\n") + kHello).first,
              kSwitching + kEcho);
}

TEST_F(Server, CurlGetsFilesBelowTheRootOnly)
{
    const CTempDir folder;
    // The server's root is looked up from the working directory, where "E:" is a folder like any
    // other. The tree is therefore built in a temporary folder, which becomes the working
    // directory before the first request.
    const std::filesystem::path root = folder / "E:/OpenSource/pepper_45/examples/www";
    std::filesystem::create_directories(root / "lib");
    std::filesystem::current_path(folder.Path());
    // Random bytes hold zeros and line ends, so the file arrives whole only if it is sent by
    // length and not as text.
    const Qiv::Bytes script = RandomBytes(300001);
    WriteFile(root / "lib/app.js", script);
    WriteFile(root / "index.html", Qiv::AsBytes("home"));
    // Lies right beside the root, where a ".." that was followed would find it.
    WriteFile(root / "../secret", Qiv::AsBytes("secret"));

    // Each expected text is the body, then the status and the content type that curl appends. The
    // query is no part of the file's name, and a folder is no file.
    const std::pair<std::string, std::string> cases[] = {
        {"/lib/app.js?v=2", std::string(Qiv::AsText(script)) + "200 application/x-javascript"},
        {"/", "home200 text/xml"},
        {"/index.html", "home200 text/html"},
        {"/../secret", "404 "},
        {"/lib/../../secret", "404 "},
        {"/lib", "404 "},
    };
    for (const auto& [path, expected] : cases) {
        // Without --path-as-is curl would resolve the ".." itself, and the server would never see
        // it. The comparison is made inside EXPECT_TRUE so that a failure does not print 300 KB.
        EXPECT_TRUE(RunCommand({"curl", "-s", "--noproxy", "*", "--path-as-is", "-w", "%{http_code} %{content_type}",
                                "http://127.0.0.1:7000" + path}) == expected)
            << path;
    }
}

TEST_F(Server, AQuitFromTheCallbackEndsEveryConnectionEvenUnderAFlood)
{
    // Sends nothing, so the quit must also end a connection that has not made a handshake.
    const CWire idle = CWire::Connect(kPort);
    const CWire flooding = CWire::Connect(kPort);
    flooding.Send(Handshake());
    std::atomic<int> bursts = 0;
    std::jthread flood([&] {
        // Each frame has 0x1000 = 4096 bytes beginning with "-", so no echo slows the flood. Send
        // fails once the server has closed the connection, which ends the loop.
        while (flooding.Send("\x81\x7e\x10\x00"s + std::string(4096, '-')))
            ++bursts;
    });
    ASSERT_TRUE(WaitUntil([&] { return bursts > 100; }));

    CWire::Connect(kPort).Send(Handshake() + "\x81\x04quit");
    // The idle one, the flooding one and the one that asked to quit.
    EXPECT_TRUE(WaitUntil([&] { return m_closed == 3; }));
    EXPECT_EQ(idle.Read(), "");
}

TEST_F(Server, AQuitDoesNotWaitForAPeerThatDoesNotRead)
{
    const CWire deaf = CWire::Connect(kPort, "127.0.0.1", 4096);
    std::string pings;
    // Each ping has 125 bytes (0x7d), the most allowed, and calls for a pong as long. The pongs
    // pile up unread until the server's send blocks; it then reads no more, and the sends here
    // block as well.
    for (int i = 0; i < 100; ++i)
        pings += "\x89\x7d" + std::string(125, 'x');
    deaf.Send(Handshake());
    // The loop below compares this count with what it was 200 ms earlier, and goes on once the two
    // are equal.
    std::atomic<int> bursts = 0;
    const auto flood = Start([&] {
        while (deaf.Send(pings))
            ++bursts;
    });
    // The flood stands still once the server is stuck on a pong.
    for (int before = -1; std::exchange(before, bursts.load()) != bursts;)
        flood.wait_for(std::chrono::milliseconds(200));

    WebSocketUserQuit(m_server);
    EXPECT_TRUE(WaitUntil([&] { return m_closed == 1; }, std::chrono::seconds(15))); // Before one send gives up.
    ::shutdown(deaf.Fd(), SHUT_RDWR);
}

TEST_F(Server, KeepsListeningAfterAFailedAccept)
{
    // Served in full first, so that the server is known to work before descriptors run out.
    const CWire first = CWire::Connect(kPort);
    first.Send(Handshake() + kHello);
    ASSERT_EQ(first.Read(kSwitching.size() + kEcho.size()), kSwitching + kEcho);

    std::optional<CWire> second;
    std::optional<CNoDescriptors> shortage;
    // Client and server share one process and so one table of descriptors. The client needs its
    // own before the last is taken; the system then completes the connection though the server
    // cannot accept it.
    ASSERT_TRUE(TakeTheLastDescriptor(shortage, [&] { second.emplace(CWire::Connect(kPort)); }));
    second->Send(Handshake() + kHello);
    // No answer may come while the shortage lasts. Once it ends, the same connection must be
    // served without a new attempt.
    EXPECT_FALSE(WaitUntil([&] { return second->IsReadable(); }, std::chrono::milliseconds(50)));
    shortage.reset();
    EXPECT_EQ(second->Read(kSwitching.size() + kEcho.size()), kSwitching + kEcho);
}

// Another thread's descriptor, closed during a shortage, lets the server accept while its connection's thread can
// get no descriptor to wait with. The connection must wait the shortage out, not be dropped.
TEST_F(Server, AConnectionAcceptedInAShortageIsServedWhenItEnds)
{
    const CWire first = CWire::Connect(kPort); // so that the server holds all it needs of its own
    first.Send(Handshake() + kHello);
    ASSERT_EQ(first.Read(kSwitching.size() + kEcho.size()), kSwitching + kEcho);

    // A descriptor kept in reserve: closing it during the shortage frees exactly one, which the
    // server's accept can take.
    Qiv::CFd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int hole = held.Get();
    std::optional<CWire> client;
    std::optional<CNoDescriptors> shortage;
    ASSERT_TRUE(TakeTheLastDescriptor(shortage, [&] { client.emplace(CWire::Connect(kPort)); }));
    held.Reset();
    // F_GETFD fails on a closed number, so success means that the number is in use again.
    ASSERT_TRUE(WaitUntil([&] { return ::fcntl(hole, F_GETFD) >= 0; })); // the server took it
    client->Send(Handshake() + kHello);
    // It waits, or is served once another thread frees a descriptor for a moment, as the system log's does: it is
    // not dropped.
    WaitUntil([&] { return client->IsReadable(); }, std::chrono::milliseconds(300));
    shortage.reset();
    EXPECT_EQ(client->Read(kSwitching.size() + kEcho.size()), kSwitching + kEcho);
}

// Stands outside the fixture, whose server would hold kPort itself.
TEST(ServerStart, ATakenPortIsRefusedAndAnIdleServerCanBeEnded)
{
    const CWire taken = CWire::Listen(kPort);
    CWebSvr* server = WebSocketGetInstance();
    EXPECT_EQ(WebSocketCreateSvr(server, kPort, 0), 0);
    // The same instance can try again after a refusal. Port 0 lets the system choose a free one.
    EXPECT_EQ(WebSocketCreateSvr(server, 0, 0), 1);
    // No client connects and nobody quits the server: the function's 0 is what ends the run.
    EXPECT_EQ(WebSocketServerRun(server, nullptr, [] { return 0; }), 1);
    WebSocketReleaseInstance(server);
}

} // namespace
