/*
 * Runs HTTP requests against a listener that the test plays by hand, and checks the result code,
 * the body and the exact bytes sent. A request blocks, so it is started on another thread; the
 * test then accepts the connection, reads the request, replies or misbehaves, and collects the
 * result from the future. A result of zero or more is a body length, while negative values name
 * the kind of failure. Deadlines are reached by advancing the program's clock rather than by
 * waiting. One test uses a Python server instead, for large transfers.
 */
#include "sdk/net/CTCP.h"
#include "sdk/net/HttpRequest.h"
#include "support/Async.h"
#include "support/CChildProcess.h"
#include "support/CWire.h"
#include "support/Files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

using namespace Qiv::Test;
using namespace std::string_literals;

// The port is written out again in the URLs, and 8101 must stay free for the tests that need a
// refused connection or a second listener.
constexpr uint16_t kPort = 8100;
constexpr uint64_t kHour = 360000; // A request that waits for this deadline fails the test by its time limit.
const std::string kUrl = "http://127.0.0.1:8100/x";
// This holds the status line alone, so each case adds its headers and the blank line. The
// constants below are built from it when the program starts and must stay after it.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";
const std::string kFive = kOk + "Content-Length: 5\r\n\r\n";

class HttpTest : public testing::Test {
protected:
    std::future<int> Get(const std::string& url = kUrl, uint64_t ticks = kHour)
    {
        // The URL is captured by value because the caller's string may be gone before the thread
        // uses it. The body pointer is written by that thread, so read it only after the future
        // has delivered.
        return Start([=, this] { return m_request.GetRequest(url.c_str(), &m_body, ticks); });
    }

    // With a form length of 0, `path` names a file to upload; otherwise it is itself the form
    // text, and the number is an upper bound for its length.
    std::future<int> Post(const std::string& path, int64_t formLength = 0, QIV_BOOL noResponse = QIV_FALSE)
    {
        return Start([=, this] {
            return m_request.PostRequest(kUrl.c_str(), path.c_str(), formLength, &m_body, kHour, noResponse);
        });
    }

    // The next connection, with its request read up to `end`.
    CWire Serve(std::string_view end = "\r\n\r\n")
    {
        // Accept waits for a connection, so the request must have been started before. A caller
        // that drops the returned wire closes the connection at the end of its statement, which
        // several tests use as the peer's close.
        CWire peer = m_listener.Accept();
        m_received = peer.ReadThrough(end);
        return peer;
    }

    std::string File(std::string_view name, Qiv::ByteView content)
    {
        WriteFile(m_folder / name, content);
        return m_folder / name;
    }

    CTempDir m_folder;
    const CWire m_listener = CWire::Listen(kPort, 0); // A second attempt hangs until the first is accepted.
    HttpRequest m_request;
    char* m_body = nullptr;
    std::string m_received;
};

TEST_F(HttpTest, ExchangesLargeBodiesWithPythonsServer)
{
    const Qiv::Bytes content = RandomBytes(200'000);
    CChildProcess server(PeerCommand("web_server.py", {File("body", content)}));
    const std::string base = "http://127.0.0.1:" + server.ReadLine();
    for (const char* framing : {"/length", "/chunked", "/close"}) {
        ASSERT_EQ(Get(base + framing).get(), 200'000) << framing;
        // The view is one byte longer than the body, which checks that a terminating zero follows
        // the 200,000 bytes.
        EXPECT_TRUE(std::string_view(m_body, 200'001) == std::string(Qiv::AsText(content)) + '\0') << framing;
    }

    const std::string firmware = File("firmware.bin", RandomBytes(5'000'003));
    ASSERT_GT(m_request.PostRequest(base.c_str(), firmware.c_str(), 0, &m_body, kHour, QIV_FALSE), 0);
    // The server answers with the file name and the SHA-256 of what it received; the first 64
    // characters printed by sha256sum are that hash in hex.
    EXPECT_EQ(m_body, "firmware.bin " + RunCommand({"sha256sum", firmware}).substr(0, 64));
}

TEST_F(HttpTest, GivesEachReplyItsResultHoweverItIsCut)
{
    const std::string large(Qiv::AsText(RandomBytes(200'000)));
    // 262144 bytes, 40000 in hex, is the largest body taken by default: exactly that many pass,
    // and one more gives -195.
    const std::string full(262144, 'x');
    // Among the failures, -197 is a reply cut short, -192 broken chunk framing, and -195 a bad
    // length or something too large. Chunk sizes are hexadecimal: 30d3d is 199,997, which with the
    // first 3 bytes makes 200,000. The size 10000000000000005 is 2^64 + 5 and would wrap to 5 in
    // 64 bits, just the length of "hello", so overflow must be detected. Where both headers
    // appear, chunking wins over Content-Length: chunks of 2 and A (ten) bytes give 12, not 1.
    const struct {
        std::string reply;
        bool closes; // Otherwise the result must come while the connection is still open.
        int result;
        std::string body;
    } cases[] = {
        {kFive + "hello", false, 5, "hello"},
        {kFive + "hello, surplus", false, 5, "hello"},
        {kOk + "content-LENGTH:\t 5 \r\n\r\nhello", false, 5, "hello"},
        {kOk + "Content-Length:0\r\n\r\n", false, 0, ""},
        {kOk + "X-Content-Length: 2\r\nX: Transfer-Encoding: chunked\r\n\r\nhello", true, 5, "hello"},
        {kChunked + "5\r\nhello\r\n0\r\n\r\n", false, 5, "hello"},
        {kOk + "Content-Length: 1\r\ntransfer-encoding:Chunked\r\n\r\n2;a=b\r\n\r\n\r\nA\r\n0123456789\r\n0\r\n", false,
         12, "\r\n0123456789"},
        {kOk + "Content-Length: 200000\r\n\r\n" + large, false, 200'000, large},
        {kChunked + "3\r\n" + large.substr(0, 3) + "\r\n30d3d\r\n" + large.substr(3) + "\r\n0\r\n", false, 200'000,
         large},
        {kOk + "\r\n" + large, true, 200'000, large},
        {kOk + "\r\n" + full, true, 262144, full},

        {"", true, -197},
        {kOk + "Content-Le", true, -197},
        {kFive + "hell", true, -197},
        {kChunked + "5\r\nhello\r\n", true, -192},
        {kChunked + "5\r\nhel", true, -192},
        {kChunked + "3\r\nhello\r\n0\r\n", false, -192},
        {kChunked + "-5\r\nhello\r\n0\r\n", false, -192},
        {kChunked + "10000000000000005\r\nhello\r\n0\r\n", false, -192},
        {kChunked + "5;" + std::string(62, 'x') + "\r\nhello\r\n0\r\n", false, -192},
        {kChunked + "40000\r\n" + full + "\r\n1\r\n", false, -195},
        {kOk + "\r\n" + full + "x", false, -195},
        {kOk + "Content-Length: 262145\r\n\r\n", false, -195},
        {kOk + "Content-Length: -5\r\n\r\n", false, -195},
        {kOk + "Content-Length: 5x\r\n\r\n", false, -195},
        {kOk + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", false, -195},
        {kOk + "X: " + std::string(15360, 'x') + "\r\n\r\n", false, -195},
    };
    for (const auto& [reply, closes, result, body] : cases) {
        SCOPED_TRACE(reply.substr(0, 90));
        auto request = Get();
        CWire peer = Serve();
        peer.Send(reply);
        if (closes)
            peer.Close();
        ASSERT_EQ(request.get(), result);
        // After a failure the pointer may still be that of an earlier case, so the body is
        // compared only when the result is not negative.
        EXPECT_TRUE(result < 0 || std::string_view(m_body, body.size()) == body);

        // The same reply goes straight into the parser one byte at a time, so every token is split
        // at every place. The outcome must equal the one that came through the socket.
        QivSdk::CHttpResponse byBytes;
        for (const char& c : reply)
            byBytes.Feed(Qiv::AsBytes(&c, 1));
        if (closes)
            byBytes.Close();
        EXPECT_EQ(byBytes.Result(), result);
        EXPECT_TRUE(result < 0 || byBytes.Body() == body);
    }
}

TEST_F(HttpTest, RecordsTheStatusAndTakesARaisedLimit)
{
    auto request = Get();
    // The reply states no length, so the body ends when the temporary wire closes. An error status
    // does not make the result negative: it is still the 4 bytes of "gone".
    Serve().Send("HTTP/1.0 404 Not Found\r\n\r\ngone");
    EXPECT_EQ(request.get(), 4);
    EXPECT_EQ(m_request.GetStatus(), 404);
    EXPECT_FALSE(m_request.StatusIsSuccess());

    // Without the raised limit, the announced 1048576 bytes would give -195.
    m_request.SetBodyLimit(1 << 20);
    request = Get();
    Serve().Send(kOk + "Content-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'x'));
    EXPECT_EQ(request.get(), 1 << 20);
    EXPECT_TRUE(m_request.StatusIsSuccess());
}

TEST_F(HttpTest, AResetIsAFailureEvenWhereACloseWouldEndTheBody)
{
    auto request = Get();
    CWire peer = Serve();
    peer.Send(kOk + "\r\nhalf");
    // An orderly close here would complete the body with 4 bytes; the reset must not be taken for
    // one.
    peer.Abort();
    EXPECT_EQ(request.get(), -197);
}

TEST_F(HttpTest, SendsTheBytesThatCamerasExpect)
{
    auto request = Get("127.0.0.1:8100/cgi?usr=a&name=b c");
    Serve();
    request.get();
    EXPECT_EQ(m_received,
              "GET /cgi?usr=a&name=b%20c HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept:*/*\r\nConnection: Close\r\n\r\n");

    const std::string path = File("a\"b\r\n.bin", Qiv::AsBytes("DATA"));
    request = Post(path);
    // These four characters first occur at the end of the closing boundary, so the whole form has
    // been read by then.
    Serve("--\r\n");
    request.get();
    // The header announces the boundary with four dashes, and each delimiter line puts two more in
    // front. Quote, carriage return and line feed are escaped in the file name, since raw they
    // would end the field or the line.
    const std::string form = "------rahznqao\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"a%22b%0D%0A.bin\"\r\nContent-Type: application/x-macbinary\r\n\r\n"
                             "DATA\r\n------rahznqao--\r\n";
    EXPECT_EQ(m_received, "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept:*/*\r\nConnection: Close\r\nContent-Length: " +
                              std::to_string(form.size()) +
                              "\r\nContent-Type: multipart/form-data; boundary=----rahznqao\r\n\r\n" + form);

    // The 5000 is only a bound: the text is 7 bytes long, and that is the Content-Length sent.
    request = Post("a=1&b=2", 5000);
    Serve("b=2");
    request.get();
    EXPECT_EQ(m_received, "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\nContent-Length: 7\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\nAccept: */*\r\n\r\na=1&b=2");
}

TEST_F(HttpTest, RefusesBadArgumentsBeforeConnecting)
{
    // Port 73636 is 65536 + 8100, so cut to 16 bits it would reach this test's own listener. The
    // forms 8100x and +8100 are ones that a lenient number parser accepts.
    for (const std::string& url :
         {kUrl + "\r\nEvil: 1", kUrl + "\x7F", kUrl + std::string(2046, 'x'), "http://" + std::string(260, 'h'),
          "127.0.0.1:/"s, "127.0.0.1:0"s, "127.0.0.1:73636"s, "127.0.0.1:8100x"s, "127.0.0.1:+8100"s})
        EXPECT_EQ(Get(url).get(), -199) << url;
    EXPECT_EQ(m_request.GetRequest(nullptr, &m_body, kHour), -199);
    EXPECT_EQ(m_request.PostRequest("127.0.0.1:0", "a=1", 3, &m_body, kHour, QIV_TRUE), -199);
    EXPECT_EQ(m_request.PostRequest(kUrl.c_str(), nullptr, 3, &m_body, kHour, QIV_TRUE), -195);

    // Opening a pipe that has no writer can block for good, so the upload must turn down anything
    // but a regular file.
    ASSERT_EQ(mkfifo((m_folder / "pipe").c_str(), 0600), 0);
    for (const char* name : {"missing", "pipe", "."})
        EXPECT_EQ(Post(m_folder / name, 0, QIV_TRUE).get(), -195) << name;

    EXPECT_EQ(Get("https://127.0.0.1:8100/").get(), 0);
    EXPECT_EQ(Get("http://127.0.0.1:8101/").get(), 0);
    EXPECT_EQ(m_request.PostRequest("127.0.0.1:8101", "a=1", 3, &m_body, kHour, QIV_TRUE), 0);
    // With no response wanted, 0 can mean either a failed connect or a form that went out; WasSent
    // tells the two apart.
    EXPECT_FALSE(m_request.WasSent());
    m_request.UserQuit();
    // A quit stays in force for requests started after it.
    EXPECT_EQ(Get().get(), -196);
    EXPECT_FALSE(m_listener.IsReadable());
    EXPECT_EQ(m_body, nullptr);
}

TEST_F(HttpTest, AnUploadFailsWhenItsFileShrinksOrThePeerLeaves)
{
    const std::string path = File("large", {});
    // The file is grown without writing data and is far larger than the socket buffers, so the
    // upload is still under way when the peer leaves.
    std::filesystem::resize_file(path, 256 << 20);
    auto request = Post(path, 0, QIV_TRUE);
    Serve();
    EXPECT_EQ(request.get(), -253);

    request = Post(path, 0, QIV_TRUE);
    const CWire peer = Serve();
    std::filesystem::resize_file(path, 0);
    do {
        // MSG_TRUNC makes TCP discard the bytes instead of copying them, so no buffer is needed.
        // Draining lets the sender go on until it meets the new end of the file, short of the
        // length it announced.
        recv(peer.Fd(), nullptr, 256 << 20, MSG_DONTWAIT | MSG_TRUNC);
    } while (IsStalled(request));
    EXPECT_EQ(request.get(), -195);
}

TEST_F(HttpTest, AStalledUploadEndsAtTheDeadlineOrOnACancel)
{
    const std::string path = File("large", {});
    std::filesystem::resize_file(path, 256 << 20);

    auto request = Post(path, 0, QIV_TRUE);
    // The wire is kept open but unread: the buffers fill and the upload stalls, where a dropped
    // wire would make it fail.
    CWire peer = Serve();
    EXPECT_TRUE(IsStalled(request));
    Qiv::Clock::Advance(std::chrono::hours(2));
    EXPECT_EQ(request.get(), -200);

    request = Post(path, 0, QIV_TRUE);
    peer = Serve();
    EXPECT_TRUE(IsStalled(request));
    m_request.UserQuit();
    EXPECT_EQ(request.get(), -196);
}

TEST_F(HttpTest, NoResponseExcusesACloseButNotACancel)
{
    auto request = Post("a=1", 3);
    Serve("a=1");
    EXPECT_EQ(request.get(), -197);

    request = Post("a=1", 3, QIV_TRUE);
    Serve("a=1");
    EXPECT_EQ(request.get(), 0);
    EXPECT_TRUE(m_request.WasSent());
    // The excused close is still on record here, although the call itself returned 0.
    EXPECT_EQ(m_request.GetLastResult(), -197);

    request = Post("a=1", 3, QIV_TRUE);
    // The wire needs a name to stay open; a close would end the request with 0 before the quit.
    const CWire peer = Serve("a=1");
    m_request.UserQuit();
    EXPECT_EQ(request.get(), -196);
}

TEST_F(HttpTest, AStalledReplyEndsAtTheDeadlineOrOnACancel)
{
    for (const std::string& start : {""s, kFive + "he"}) {
        auto request = Get(kUrl, 3000);
        const CWire peer = Serve();
        peer.Send(start);
        EXPECT_TRUE(IsStalled(request));
        EXPECT_EQ(RunOutOfTime(std::move(request)), -200);
    }
    // With no time allowed, the request gives up before it opens a connection.
    EXPECT_EQ(Get(kUrl, 0).get(), -200);
    EXPECT_FALSE(m_listener.IsReadable()); // Nor did it connect past its deadline.

    auto request = Get();
    const CWire peer = Serve();
    peer.Send(kFive + "he");
    EXPECT_TRUE(IsStalled(request));
    m_request.UserQuit();
    EXPECT_EQ(request.get(), -196);
}

// A peer whose queue is full swallows the attempt, as a camera behind a dead link does.
TEST_F(HttpTest, AConnectThatHangsHoldsUpNoOtherAndEndsWithItsOwnRequest)
{
    // This connection is left unaccepted and fills the listener's queue. Waiting until the
    // listener is readable makes sure that it is in place before the next attempt.
    QivSdk::CTCP filler;
    filler.CreateSocket();
    ASSERT_EQ(filler.ConnectTo("127.0.0.1", kPort, 3000), QivSdk::_SOCKET_OK);
    ASSERT_TRUE(WaitUntil([&] { return m_listener.IsReadable(); }));

    auto hanging = Get(kUrl, 500);
    EXPECT_TRUE(IsStalled(hanging));
    const CWire other = CWire::Listen(kPort + 1);
    // A second object is needed because the first is busy with the hanging request. It passes no
    // place for the body and still gets its length.
    HttpRequest second;
    auto answered = Start([&] { return second.GetRequest("http://127.0.0.1:8101/x", nullptr, kHour); });
    other.Accept().Send(kFive + "hello");
    EXPECT_EQ(answered.get(), 5);
    EXPECT_TRUE(IsStalled(hanging));
    // Its own deadline ends it, not the longest time that any connect may take.
    EXPECT_EQ(RunOutOfTime(std::move(hanging)), -200);

    hanging = Get();
    EXPECT_TRUE(IsStalled(hanging));
    m_request.UserQuit();
    EXPECT_EQ(hanging.wait_for(std::chrono::seconds(20)), std::future_status::ready); // Before its own time-out.
    EXPECT_EQ(hanging.get(), -196);
}

} // namespace
