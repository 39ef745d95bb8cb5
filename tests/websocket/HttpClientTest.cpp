/*
 * Plays a server on port 7000 against the HTTP client, and checks the request's bytes, the result
 * codes and the body handed back. The tests go both through the one-call WebSocketHttpGetReq and
 * through CHttpParser step by step: set the request, create the socket, connect, send, await the
 * response.
 */
#include "qiv/websocket.h"
#include "support/Async.h"
#include "support/CWire.h"
#include "support/Files.h"
#include "websocket/CHttpParser.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Qiv::Test;

namespace {

TEST(HttpClient, ReportsSuccessOnlyForAResponse)
{
    const std::string request =
        "GET /R.cgi?a=1 HTTP/1.1\r\nHost: localhost:7000\r\nAccept:*/*\r\nConnection: Close\r\n\r\n";
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string text(3000, 'x');
    // `closes` says whether the server ends the connection after its response. Where it does not,
    // the client must find the end by Content-Length: of "okay" with a length of 2 it takes "ok".
    const struct {
        std::string response;
        bool closes;
        int result;
        std::string body;
    } cases[] = {
        {ok + "Content-Length: 2\r\n\r\nokay", false, 0, "ok"},
        {ok + "Content-Length:12\r\n\r\ntwelve bytes", false, 0, "twelve bytes"},
        {"HTTP/1.1 404 no\r\nContent-Length: 0\r\n\r\n", false, 0, ""},
        {ok + "Connection: keep-alive\r\n\r\n" + text, true, 0, text},
        {ok + "Content-Length: 9\r\n\r\ncut", true, 0, "cut"},
        {ok + "Content-Length: 3001\r\n\r\n" + text + "y", false, 0, "untouched"},
        {ok + "Content-Length: -1\r\n\r\n", false, 12, "untouched"},
        {ok + "Content-Length: many\r\n\r\n", false, 12, "untouched"},
        {ok + "Content-Length: 99999999999999\r\n\r\n", false, 12, "untouched"},
        {ok + text, false, 12, "untouched"},
        {ok, true, 12, "untouched"},
        {"", true, 12, "untouched"},
    };

    const CWire listener = CWire::Listen(7000);
    for (const auto& test : cases) {
        std::jthread server([&] {
            const CWire client = listener.Accept();
            EXPECT_EQ(client.Read(request.size()), request);
            client.Send(test.response);
            // Holds the connection open, so that the client cannot take its end for the end of the
            // body.
            if (!test.closes)
                client.Read();
        });
        // Has room for the 3000 bytes of `text` and a final zero. A body of 3001 bytes does not
        // fit: the result is still 0, but the buffer stays as it was.
        char body[3001] = "untouched";
        EXPECT_EQ(WebSocketHttpGetReq("/R.cgi?a=1", "localhost", 7000, body, sizeof body, 5000), test.result)
            << test.response.substr(0, 60);
        EXPECT_EQ(body, test.body);
    }

    // The listener is still open but nobody accepts: the system completes the connection, and no
    // answer comes.
    EXPECT_EQ(WebSocketHttpGetReq("/", "127.0.0.1", 7000, nullptr, 0, 2), 12) << "silence";
    EXPECT_EQ(WebSocketHttpGetReq("/", "127.0.0.1", 7001, nullptr, 0, 2), 12) << "refusal";
    EXPECT_EQ(WebSocketHttpGetReq("/", "", 7000, nullptr, 0, 2), 12) << "no address";
}

TEST(HttpClient, SendsACredentialAndCanBeCancelled)
{
    const CWire listener = CWire::Listen(7000);
    CHttpParser http;
    http.setRequest("/", "GET", nullptr, nullptr, "a:b");
    http.createHttpSocket();
    // 15 is what connecting and sending return when they succeed.
    ASSERT_EQ(http.httpConnect("127.0.0.1", 7000), 15);
    ASSERT_EQ(http.httpRequest(), 15);
    const CWire server = listener.Accept();
    EXPECT_EQ(server.ReadThrough("\r\n\r\n"), "GET / HTTP/1.1\r\nAccept:*/*\r\nConnection: Close\r\nYTpiAA==\r\n\r\n");

    auto response = Start([&] { return http.httpResponse(5000); });
    // The call must be waiting before Cancel comes, or the test would not show that Cancel wakes
    // it.
    EXPECT_TRUE(IsStalled(response));
    http.Cancel();
    EXPECT_EQ(response.get(), 13);
    EXPECT_EQ(server.Read(), "");
}

TEST(HttpClient, BuildsAFileUpload)
{
    const CTempDir folder;
    WriteFile(folder / "file", Qiv::AsBytes("content"));

    CHttpParser http;
    // The length counts the whole multipart body: 128 bytes before the file, 7 of "content" and 22
    // after it make 157. Each boundary line has two dashes more than the boundary named in the
    // header.
    EXPECT_STREQ(http.setRequest("/up", "POST", "h", (folder / "file").c_str(), nullptr),
                 "POST /up HTTP/1.1\r\nHost: h\r\nContent-Length: 157\r\n"
                 "Content-Type: multipart/form-data; boundary=----tamrClient\r\n\r\n"
                 "------tamrClient\r\nContent-Disposition: form-data; name=\"file\"; filename=\"configs.bin\"\r\n"
                 "Content-Type: application/x-macbinary\r\n\r\ncontent\r\n------tamrClient--\r\n");
    // A file that cannot be read gives no request and error 6; a method that is not supported
    // gives error 7.
    EXPECT_EQ(http.setRequest("/up", "POST", "h", (folder / "none").c_str(), nullptr), nullptr);
    EXPECT_EQ(http.GetErrorNUM(), 6);
    EXPECT_EQ(http.setRequest("/up", "PUT", "h", nullptr, nullptr), nullptr);
    EXPECT_EQ(http.GetErrorNUM(), 7);
}

} // namespace
