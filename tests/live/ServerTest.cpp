#include "Interposed.h"
#include "Player.h"
#include "Records.h"
#include "base/Clock.h"
#include "base/MediaRecord.h"
#include "base/Socket.h"
#include "live/CLiveLobby.h"
#include "qiv/live.h"
#include "support/CNoDescriptors.h"
#include "support/CScopedSetting.h"
#include "support/CUndo.h"
#include "support/Clip.h"
#include "support/Files.h"
#include "support/Sound.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <span>

namespace Qiv::Test {
namespace {

using namespace std::chrono_literals;

constexpr int kPort = 23142;
const std::string kBoth = "/live/mystream.flv";
const std::string kVideoOnly = "/live/mystream1.flv";
const std::string kAudioOnly = "/live/mystream2.flv";
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nServer:Apache\r\nContent-Length: 0\r\n\r\n";
const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nServer:Apache\r\nContent-Length: 0\r\n\r\n";

// `readers` is the line that names the pages that may read it, if any.
std::string StreamReply(const std::string& readers)
{
    return "HTTP/1.1 200  OK\r\nServer:Apache\r\n" + readers +
           "Accept-Ranges: bytes\r\nContent-Type: application/octet-stream\r\n\r\n";
}

Bytes FlvHeader(uint8_t flags)
{
    return {'F', 'L', 'V', 1, flags, 0, 0, 0, 9, 0, 0, 0, 0};
}

Bytes LargeSlice(uint8_t mark)
{
    Bytes slice(1 << 20, 0x80 | mark);
    slice[0] = kIdr[0];
    return slice;
}

// While ten play, a stream request is closed at once.
void ExpectNoPlaceLeft()
{
    CPlayer eleventh(kPort);
    eleventh.Get(kBoth);
    EXPECT_EQ(eleventh.ReadToEnd(), 0U);
}

// A slot is freed a moment after its player has gone.
CPlayer TakeFreedSlot(const std::string& path)
{
    std::optional<CPlayer> player;
    WaitUntil([&] {
        try {
            player.emplace(kPort).Play(path);
        } catch (const std::runtime_error&) {
            player.reset();
        }
        return player.has_value();
    });
    return std::move(player.value());
}

class LiveServer : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qiv_start_LIVE_service(m_center), 0); }
    ~LiveServer() override { qiv_destory_LIVE_instance(m_center); }

    void Put(const Bytes& record)
    {
        qiv_put_LIVE_media(m_center, reinterpret_cast<const QIVDEC_DATA*>(record.data()),
                           static_cast<int>(record.size()));
    }

    // Plays the clip in a loop with a tone, faster than real time.
    std::jthread Feed(const Clip& clip)
    {
        return std::jthread([this, &clip](const std::stop_token& stop) {
            const Bytes tone = MakeTone(8000);
            for (size_t i = 0; !stop.stop_requested(); ++i) {
                Put(clip.Record(i, 5000));
                Put(AudioRecord(ByteView(tone).subspan(i % 25 * 640, 640), 5000 + i * 40));
                std::this_thread::sleep_for(10ms);
            }
        });
    }

    // The centre's thread starts after a change of the settings.
    void StartAgain()
    {
        qiv_destory_LIVE_instance(m_center);
        m_center = qiv_create_LIVE_instance();
        ASSERT_EQ(qiv_start_LIVE_service(m_center), 0);
    }

    CLiveCenter* m_center = qiv_create_LIVE_instance();
};

TEST_F(LiveServer, FfmpegPlaysTheUrlOfEachPlaylist)
{
    const Clip clip = MakeClip({.frames = 10, .keyInterval = 10, .slices = 4});
    const auto feeder = Feed(clip);
    const CTempDir folder;
    const struct {
        const char* playlist;
        const char* streams;
    } cases[] = {{"playlist", "h264\naac,LC,8000,1\n"}, {"playlist1", "h264\n"}, {"playlist2", "aac,LC,8000,1\n"}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.playlist);
        const std::string json =
            RunCommand({"curl", "-sf", "http://127.0.0.1:23142/live/" + std::string(c.playlist) + ".json"});
        const size_t start = json.find("http://");
        const std::string url = json.substr(start, json.find('"', start) - start);
        const std::string file = folder / (std::string(c.playlist) + ".flv");
        RunCommand(
            {"ffmpeg", "-nostdin", "-v", "error", "-analyzeduration", "1M", "-i", url, "-t", "2", "-c", "copy", file});

        const auto probe = [&](const char* kind, const char* entries) {
            return RunCommand(
                {"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries", entries, "-of", "csv=p=0", file});
        };
        const std::string video = probe("v", "stream=codec_name");
        const std::string audio = probe("a", "stream=codec_name,profile,sample_rate,channels");
        ASSERT_EQ(video + audio, c.streams);
        if (!video.empty()) {
            const auto hashes = PictureHashes(file);
            ASSERT_EQ(hashes.size(), 50U);
            for (size_t i = 0; i < hashes.size(); ++i)
                ASSERT_EQ(hashes[i], clip.hashes[i % 10]) << i;
        }
        if (!audio.empty()) {
            EXPECT_NEAR(PeakHertz(DecodeSound(file), 8000), 440, 10);
        }
    }
}

TEST_F(LiveServer, PlaysOnThroughASizeChange)
{
    const Clip large = MakeClip({.frames = 10});
    const Clip small = MakeClip({.width = 160, .height = 120, .frames = 10, .slices = 4});
    CPlayer player(kPort);
    CByteWriter stream;
    stream.Append(player.Play(kVideoOnly));
    for (size_t i = 0; i < 20; ++i)
        Put((i < 10 ? large : small).Record(i));
    for (int i = 0; i < 2 + 20; ++i) {
        const Tag tag = player.ReadTag();
        stream.U8(tag.type)
            .U24Be(tag.data.size())
            .U24Be(tag.time)
            .U32Be(0)
            .Append(tag.data)
            .U32Be(11 + tag.data.size());
        if (i > 11) {
            EXPECT_EQ(tag.Units().size(), 4U);
        }
    }

    const CTempDir folder;
    WriteFile(folder / "stream.flv", stream.View());
    std::vector<std::string> expected = large.hashes;
    expected.insert(expected.end(), small.hashes.begin(), small.hashes.end());
    EXPECT_EQ(PictureHashes(folder / "stream.flv"), expected);
}

TEST_F(LiveServer, AnswersEveryRequestInOrder)
{
    const auto playlist = [](const std::string& video, const std::string& audio, const std::string& path) {
        const std::string body =
            R"({"type":"flv","cors":"false","withCredentials":"false","isLive":"true","hasVideo":")" + video +
            R"(","hasAudio":")" + audio + R"(","url":"http://127.0.0.9:23142)" + path + "\"}";
        return "HTTP/1.1 200  OK\r\nServer:Apache\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: "
               "GET\r\nAccept-Ranges: bytes\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body;
    };
    CPlayer player(kPort, "127.0.0.9");
    // Before the first request, what is glued to the front of its method and empty lines are passed over.
    player.Send("\r\n" + std::string(10000, 'x') +
                "GET /live/playlist.json HTTP/1.1\r\nHost: a\r\n\r\nGET /live/mystream.flv?x=1 HTTP/1.1\r\n\r\nGE");
    EXPECT_EQ(player.ReadReply(), playlist("true", "true", kBoth));
    EXPECT_EQ(player.ReadReply(), kNotFound);
    player.Send("T /live/playlist1.json HTTP/1.1\r\n\r\nGET /live/playlist2.json HTTP/1.1\r\n\r");
    EXPECT_EQ(player.ReadReply(), playlist("true", "false", kVideoOnly));
    player.Send("\nGET\r\n\r\n");
    EXPECT_EQ(player.ReadReply(), playlist("false", "true", kAudioOnly));
    EXPECT_EQ(player.ReadReply(), kNotFound);

    // A request that never ends costs its connection.
    player.Send("GET /" + std::string((1 << 20) - 5, 'x'));
    EXPECT_EQ(player.ReadToEnd(), 0U);
}

// With QIV_ALLOWED_ORIGINS set, a page of another origin is refused, and so is what a browser fetches for a page of
// another site without asking. An admitted page is named as the one that may read the reply; a program names no origin
// and plays as before.
TEST_F(LiveServer, OnlyTheAllowedPagesMayReadTheStream)
{
    const CScopedSetting origins("QIV_ALLOWED_ORIGINS", "http://page.example:8080");
    StartAgain();
    const std::pair<std::string, std::string> cases[] = {
        {"Origin: http://page.example:8080", StreamReply("Access-Control-Allow-Origin: http://page.example:8080\r\n")},
        {"origin: HTTP://Page.example:8080", StreamReply("Access-Control-Allow-Origin: HTTP://Page.example:8080\r\n")},
        {"Sec-Fetch-Site: none", StreamReply("")},
        {"Sec-Fetch-Site: same-origin", StreamReply("")},
        {"User-Agent: ffmpeg", StreamReply("")},
        {"Origin: http://page.example:8081", kForbidden},
        {"Origin: null", kForbidden},
        {"Origin: http://page.example:8080.evil", kForbidden},
        {"Sec-Fetch-Site: cross-site", kForbidden},
        {"Sec-Fetch-Site: same-site", kForbidden},
    };
    for (const auto& [header, expected] : cases) {
        for (const bool playing : {false, true}) {
            SCOPED_TRACE(header + (playing ? ", on a playing connection" : ""));
            CPlayer player(kPort);
            if (playing) {
                player.Send("GET " + kAudioOnly + " HTTP/1.1\r\n\r\n");
                ASSERT_EQ(player.ReadReply(), StreamReply(""));
                ASSERT_EQ(player.Read(13), FlvHeader(0x04));
            }
            player.Send("GET " + kBoth + " HTTP/1.1\r\n" + header + "\r\n\r\n");
            EXPECT_EQ(player.ReadReply(), expected);
            if (expected == kForbidden) {
                EXPECT_EQ(player.ReadToEnd(), 0U);
            } else {
                EXPECT_EQ(player.Read(13), FlvHeader(0x05));
            }
        }
    }

    CPlayer asker(kPort);
    asker.Send("GET /live/playlist.json HTTP/1.1\r\nOrigin: http://page.example:8080\r\n\r\n");
    EXPECT_TRUE(asker.ReadReply().starts_with(
        "HTTP/1.1 200  OK\r\nServer:Apache\r\nAccess-Control-Allow-Origin: http://page.example:8080\r\n"
        "Access-Control-Allow-Methods: GET\r\n"));
    asker.Send("GET /live/playlist.json HTTP/1.1\r\nOrigin: http://other.example\r\n\r\n");
    EXPECT_EQ(asker.ReadReply(), kForbidden);
    EXPECT_EQ(asker.ReadToEnd(), 0U);
}

// Neither a request's body nor what follows a refusal is read as a request: a page of any site may send any text
// there, and it would be judged by headers of its own choosing.
TEST_F(LiveServer, TakesNoRequestFromWhatAnotherCarried)
{
    const CScopedSetting origins("QIV_ALLOWED_ORIGINS", "http://page.example:8080");
    StartAgain();
    const std::string stream = "GET " + kBoth + " HTTP/1.1\r\nHost: 127.0.0.1:23142\r\n\r\n";
    const std::string foreign =
        "Host: 127.0.0.1:23142\r\nOrigin: http://evil.example\r\nSec-Fetch-Site: cross-site\r\n";
    const std::string post =
        "POST /live/playlist.json HTTP/1.1\r\n" + foreign +
        "Content-Type: text/plain;charset=UTF-8\r\nContent-Length: " + std::to_string(stream.size()) + "\r\n\r\n";
    const std::string refused = "GET " + kBoth + " HTTP/1.1\r\n" + foreign + "\r\n";
    const struct {
        const char* what;
        std::string sent;
        std::string answer;
    } cases[] = {
        {"a POST whose body is a stream request", post + stream, ""},
        {"a POST's head alone", post, ""},
        {"a POST's request line alone", "POST /live/playlist.json HTTP/1.1\r\n", ""},
        {"a POST whose target names a stream", "POST /x?GET" + kBoth + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", ""},
        {"an OPTIONS line before a stream request", "OPTIONS " + kBoth + " HTTP/1.1\r\n" + stream, ""},
        {"a line of no method before a stream request", "x\r\n" + stream, ""},
        {"a stream request after a refused one", refused + stream, kForbidden},
        {"a refused stream request alone", refused, kForbidden},
    };
    for (const auto& c : cases) {
        for (const bool playing : {false, true}) {
            SCOPED_TRACE(c.what + std::string(playing ? ", on a playing connection" : ""));
            CPlayer player(kPort);
            if (playing) {
                player.Send("GET " + kAudioOnly + " HTTP/1.1\r\n\r\n");
                ASSERT_EQ(player.ReadReply(), StreamReply(""));
                ASSERT_EQ(player.Read(13), FlvHeader(0x04));
            }
            player.Send(c.sent);
            if (!c.answer.empty()) {
                EXPECT_EQ(player.ReadReply(), c.answer);
            }
            EXPECT_EQ(player.ReadToEnd(), 0U);
        }
    }
    // What is glued to the front of the first request's method is still passed over.
    CPlayer player(kPort);
    player.Send("\r\nxyz" + stream);
    EXPECT_EQ(player.ReadReply(), StreamReply(""));
}

// With the list set, a request with neither Origin nor Sec-Fetch-Site passes for a program's when it names this
// machine. A browser sends one so to a host that it does not trust: 0.0.0.0, a mapped address, the name of a stranger
// that resolves to this machine. Those are another site's page, which is refused and holds no place.
TEST_F(LiveServer, AnUnmarkedRequestMustNameThisMachine)
{
    const CScopedSetting origins("QIV_ALLOWED_ORIGINS", "http://page.example:8080");
    StartAgain();
    RunCommand({"ip", "address", "add", "192.0.2.7/32", "dev", "lo"}); // as the machine's LAN address
    const CUndo address({"ip", "address", "del", "192.0.2.7/32", "dev", "lo"});
    std::array<char, 256> name{};
    ASSERT_EQ(gethostname(name.data(), name.size() - 1), 0);
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1:23142", true},     {"127.0.0.9", true},
        {"localhost:23142", true},     {"[::1]:23142", true},
        {"192.0.2.7:23142", true},     {name.data() + std::string(":23142"), true},
        {"0.0.0.0:23142", false},      {"[::ffff:127.0.0.1]:23142", false},
        {"[::ffff:192.0.2.7]", false}, {"rebind.example:23142", false},
        {"192.0.2.8:23142", false},    {"[::]:23142", false},
    };
    for (const auto& [host, admitted] : cases) {
        SCOPED_TRACE(host);
        CPlayer player(kPort);
        player.Send("GET " + kBoth + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n");
        if (admitted) {
            EXPECT_EQ(player.ReadReply(), StreamReply(""));
            EXPECT_EQ(player.Read(13), FlvHeader(0x05));
        } else {
            EXPECT_EQ(player.ReadReply(), kForbidden);
            EXPECT_EQ(player.ReadToEnd(), 0U);
        }
    }

    // Ten such requests at once leave every place to the players.
    std::vector<CPlayer> refused;
    for (int i = 0; i < 10; ++i) {
        refused.emplace_back(kPort).Send("GET " + kVideoOnly + " HTTP/1.1\r\nHost: 0.0.0.0:23142\r\n\r\n");
    }
    std::vector<CPlayer> players;
    for (int i = 0; i < 10; ++i) {
        players.emplace_back(kPort).Send("GET " + kVideoOnly + " HTTP/1.1\r\nHost: 127.0.0.1:23142\r\n\r\n");
        EXPECT_EQ(players.back().ReadReply(), StreamReply(""));
    }
    for (CPlayer& stranger : refused)
        EXPECT_EQ(stranger.ReadReply(), kForbidden);
}

// The lines about connections that the lobby closed, and how many each tells of.
struct LobbyLines {
    size_t lines = 0;
    size_t closed = 0;
};

LobbyLines LobbyLinesSince(size_t first)
{
    const std::vector<LogLine> lines = LogLines();
    LobbyLines lobby;
    for (size_t i = first; i < lines.size(); ++i) {
        const std::string& text = lines[i].text;
        if (!text.starts_with("the lobby is full") && !text.starts_with("no request within"))
            continue;
        ++lobby.lines;
        const size_t count = text.find(": ", text.find("closed"));
        lobby.closed += count == std::string::npos ? 1 : std::stoul(text.substr(count + 2));
    }
    return lobby;
}

// Connections that send nothing, from one address and as fast as it can, beside players from another that take
// 20 ms to send their request: the flood closes its own connections, never a player's. The log counts what it closed,
// a line a second at most.
TEST_F(LiveServer, AFloodFromOneAddressClosesItsOwnConnectionsFirst)
{
    const size_t linesBefore = LogLines().size();
    const auto started = std::chrono::steady_clock::now();
    std::atomic<int> opened = 0;
    const auto flood = [&](const std::stop_token& stop) {
        std::deque<CFd> held;
        const sockaddr_in source = Net::LookUp("127.0.0.2", 0).value();
        const sockaddr_in server = Net::LookUp("127.0.0.1", kPort).value();
        while (!stop.stop_requested()) {
            CFd connection{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
            // The port is chosen as the connection starts, so that none is taken whose last connection has not ended.
            Net::Enable(connection.Get(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT);
            Net::Bind(connection.Get(), source);
            ::connect(connection.Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server);
            // One that the server's queue has no room for is given up at once, as a flood would.
            pollfd connected{connection.Get(), POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&connected, 1, 10) == 1 &&
                ::getsockopt(connection.Get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                ++opened;
                held.push_back(std::move(connection));
            }
            if (held.size() > 64)
                held.pop_front();
        }
    };
    std::vector<std::jthread> floods;
    for (int i = 0; i < 2; ++i)
        floods.emplace_back(flood);
    ASSERT_TRUE(WaitUntil([&] { return opened > 1000; }));

    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const int before = opened;
        CPlayer player(kPort);
        std::this_thread::sleep_for(20ms);
        // Meanwhile the flood went on by more than the lobby holds, beyond what the system's queue holds.
        EXPECT_TRUE(WaitUntil([&] { return opened > before + 3 * static_cast<int>(Live::CLiveLobby::kRoom); }));
        EXPECT_EQ(player.Play(kVideoOnly), FlvHeader(0x01));
    }
    // A flood of seconds, at thousands of connections a second.
    while (std::chrono::steady_clock::now() - started < 3s)
        std::this_thread::sleep_for(10ms);
    floods.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("%d connections in %.2f s, %.0f a second\n", opened.load(), seconds, opened / seconds);

    // The last count is written a second after the line before it.
    std::this_thread::sleep_for(Live::CCountedLine::kPeriod + 500ms);
    const LobbyLines lobby = LobbyLinesSince(linesBefore);
    std::printf("%zu lines told of %zu connections closed\n", lobby.lines, lobby.closed);
    EXPECT_LE(lobby.lines, static_cast<size_t>(seconds) + 2);
    // All but those that the flood closed itself before the lobby did.
    EXPECT_GE(lobby.closed, static_cast<size_t>(opened) / 2);
    EXPECT_LE(lobby.closed, static_cast<size_t>(opened));
}

TEST_F(LiveServer, SoundStartsWithThePictureAndASecondRequestStartsOver)
{
    Put(KeyFrame(1).Record()); // Before the request: too old to be live.
    CPlayer player(kPort);
    EXPECT_EQ(player.Play(kBoth), FlvHeader(0x05));
    Put(AudioRecord(MakeTone(8 * 1024), 0));
    Put(Video{{kInter}, 500}.Record());
    Put(KeyFrame(1000).Record());
    EXPECT_EQ(player.ReadTag().data.at(0), 0x17);
    EXPECT_EQ(player.ReadTag().Units(), std::vector<Bytes>{kIdr});

    // The sound's time is the picture's: its first frame was heard with the key frame.
    Put(AudioRecord(MakeTone(3 * 1024), 1000));
    EXPECT_EQ(player.ReadTag().data, (Bytes{0xAF, 0x00, 0x15, 0x88}));
    EXPECT_EQ(player.ReadTag().time, 0U);

    // Had the earlier sound been sent too, its tags would come before this reply.
    EXPECT_EQ(player.Play(kAudioOnly), FlvHeader(0x04));
    Put(KeyFrame(2000).Record());
    Put(AudioRecord(MakeTone(3 * 1024), 2000));
    EXPECT_EQ(player.ReadTag().data, (Bytes{0xAF, 0x00, 0x15, 0x88}));
    EXPECT_EQ(player.ReadTag().time, 0U);

    EXPECT_EQ(player.Play(kVideoOnly), FlvHeader(0x01));
    Put(AudioRecord(MakeTone(8 * 1024), 3000));
    Put(KeyFrame(3000).Record());
    EXPECT_TRUE(player.ReadTag().IsSequenceHeader());
    const Tag picture = player.ReadTag();
    EXPECT_EQ(picture.Units(), std::vector<Bytes>{kIdr});
    EXPECT_EQ(picture.time, 0U);
}

// The camera's pace: a picture every 40 ms, a key frame every second, and 60 ms blocks of sound that are silent but
// for a beep every 1.5 s. Each picture's slice carries its number, so that the player's tag can be traced to it.
class CBeepingCamera {
public:
    struct Picture {
        uint64_t stamp;
        uint32_t width;
    };

    // Every `jitterEvery`th picture is stamped 3 ms before the one before, as the camera's clock jitters.
    explicit CBeepingCamera(uint32_t jitterEvery = 0) : m_jitterEvery(jitterEvery) {}

    // One step of 20 ms: what is due then, as records.
    std::vector<Bytes> Step(uint64_t stamp, uint32_t width, bool sound)
    {
        std::vector<Bytes> records;
        if (stamp % 40 == 0) {
            const uint32_t number = m_pictures.size();
            const bool early = m_jitterEvery && number % m_jitterEvery == m_jitterEvery - 1;
            if (!early)
                m_steady = number;
            m_pictures.push_back({early ? m_pictures.back().stamp - 3 : stamp, width});
            Bytes slice = {kIdr[0], static_cast<uint8_t>(0x80 | (number >> 14)),
                           static_cast<uint8_t>(number >> 7 | 0x80), static_cast<uint8_t>(number | 0x80)};
            const uint64_t pts = m_pictures.back().stamp;
            Video picture = stamp % 1000 == 0 ? KeyFrame(pts, slice) : Video{{slice}, pts};
            picture.width = width;
            records.push_back(picture.Record());
        }
        if (sound && stamp % 60 == 0) {
            const bool beep = stamp % 1500 == 0;
            if (beep && m_steady)
                m_beeps.push_back({*m_steady, stamp - m_pictures.at(*m_steady).stamp});
            records.push_back(AudioRecord(beep ? MakeTone(480, 1000) : Bytes(960, 0), stamp));
        }
        return records;
    }

    static uint32_t NumberOf(const Tag& picture)
    {
        const Bytes slice = picture.Units().back();
        return (slice.at(1) & 0x7F) << 14 | (slice.at(2) & 0x7F) << 7 | (slice.at(3) & 0x7F);
    }

    const std::vector<Picture>& Pictures() const { return m_pictures; }
    // Each beep as the latest picture stamped at its moment before it, and how long after that picture it came.
    struct Beep {
        uint32_t picture;
        uint64_t afterMs;
    };
    const std::vector<Beep>& Beeps() const { return m_beeps; }

private:
    uint32_t m_jitterEvery;
    std::optional<uint32_t> m_steady;
    std::vector<Picture> m_pictures;
    std::vector<Beep> m_beeps;
};

// A stretch of the camera's pace.
struct Stretch {
    const char* what;
    uint64_t firstStamp;
    uint64_t steps; // of 20 ms
    uint32_t width = 640;
    bool sound = true;
};

// Plays the stretches to a player, and then until the sound has come as far as the pictures had. FFmpeg hears each
// beep where the picture of its moment is on the stream, within `limitMs`; the last few may still be in the encoder.
void PlayAndJudgeBeeps(CBeepingCamera& camera, std::span<const Stretch> stretches, const auto& put, double limitMs)
{
    CPlayer player(kPort);
    CByteWriter stream;
    stream.Append(player.Play(kBoth));
    std::map<uint32_t, uint32_t> pictureTimes; // by the picture's number
    uint32_t soundTime = 0;
    const auto take = [&] {
        const Tag tag = player.ReadTag();
        stream.U8(tag.type).U24Be(tag.data.size()).U24Be(tag.time).U8(tag.time >> 24).U24Be(0).Append(tag.data);
        stream.U32Be(11 + tag.data.size());
        if (tag.type == Tag::kVideo && !tag.IsSequenceHeader())
            pictureTimes[CBeepingCamera::NumberOf(tag)] = tag.time;
        if (tag.type == Tag::kAudio)
            soundTime = tag.time;
    };
    // Each picture is awaited before the next goes out, and the sound may not fall further behind than the encoder
    // holds back. That keeps the rings from overrunning.
    constexpr uint32_t kSoundHeldBack = 800;
    const auto play = [&](uint64_t stamp, uint32_t width, bool sound, bool soundFlows) {
        for (const Bytes& record : camera.Step(stamp, width, sound)) {
            put(record);
            if (MediaRecord::Parse(record)->header.kind != QIVMEDIA_VIDEO)
                continue;
            while (!pictureTimes.contains(camera.Pictures().size() - 1))
                take();
            while (soundFlows && soundTime + kSoundHeldBack < pictureTimes.rbegin()->second)
                take();
        }
    };
    uint64_t stamp = 0;
    for (const Stretch& stretch : stretches) {
        for (uint64_t step = 0; step < stretch.steps; ++step)
            play(stretch.firstStamp + step * 20, stretch.width, stretch.sound, stretch.sound && step > 20);
        stamp = std::max(stamp, stretch.firstStamp + stretch.steps * 20);
    }
    const uint32_t end = pictureTimes.rbegin()->second;
    for (; soundTime <= end; stamp += 20)
        play(stamp, stretches.back().width, true, true);

    const CTempDir folder;
    WriteFile(folder / "stream.flv", stream.View());
    const std::vector<double> heard = SoundOnsets(folder / "stream.flv");
    std::vector<double> due;
    for (const CBeepingCamera::Beep& beep : camera.Beeps()) {
        if (pictureTimes.at(beep.picture) < end)
            due.push_back(pictureTimes.at(beep.picture) + static_cast<double>(beep.afterMs));
    }
    ASSERT_EQ(heard.size(), due.size());
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i], due[i], limitMs) << "beep " << i;
}

TEST_F(LiveServer, SoundStaysWithItsPictureThroughLossRestartAndResize)
{
    constexpr Stretch kStretches[] = {
        {"steady", 2000, 400},
        {"after an outage of 6 s", 16000, 400},
        {"after the camera's clock started over", 1000, 400},
        {"at another size", 9000, 400, 320},
        {"with the sound gone for a while", 17000, 200, 320, false},
        {"with the sound back", 21000, 400, 320},
    };
    CBeepingCamera camera;
    PlayAndJudgeBeeps(
        camera, kStretches, [this](const Bytes& record) { Put(record); }, 40);
}

// A picture stamped a little before the one before is jitter, not a new reading of the camera's clock.
TEST_F(LiveServer, SoundStaysWithItsPictureWhenPicturesAreStampedALittleEarly)
{
    constexpr Stretch kAMinute[] = {{"a minute", 2000, 3000}};
    CBeepingCamera camera(7);
    PlayAndJudgeBeeps(
        camera, kAMinute, [this](const Bytes& record) { Put(record); }, 40);
}

// Sound that the camera sent before its clock started over can come after the first picture on the new clock. It goes
// on where the sound before it ended, as the new clock says nothing of where it belongs; the sound on the new clock
// then goes where its picture is.
TEST_F(LiveServer, SoundFromBeforeTheCamerasClockStartedOverStaysWithItsOwnPictures)
{
    CPlayer player(kPort);
    player.Play(kBoth);
    std::vector<uint32_t> sound; // the frames' times
    std::optional<uint32_t> picture;
    const auto readUntil = [&](const auto& done) {
        while (!done()) {
            const Tag tag = player.ReadTag();
            if (tag.IsSequenceHeader())
                continue;
            if (tag.type == Tag::kAudio)
                sound.push_back(tag.time);
            else
                picture = tag.time;
        }
    };
    const auto putSound = [&](uint64_t from, uint64_t to) { Put(AudioRecord(MakeTone((to - from) * 8), from)); };
    // A second of the camera's pictures, each awaited, and its sound in two records, each awaited too: the second is
    // taken while the pictures go on, as the camera's sound is.
    Put(KeyFrame(3000).Record());
    readUntil([&] { return picture.has_value(); });
    putSound(3000, 3500);
    readUntil([&] { return !sound.empty(); });
    for (uint64_t stamp = 3040; stamp < 4000; stamp += 40) {
        Put(Video{{kInter}, stamp}.Record());
        readUntil([&] { return picture == stamp - 3000; });
    }
    putSound(3500, 4020);
    readUntil([&] { return sound.size() >= 5; }); // all but what the encoder holds back

    Put(KeyFrame(1500).Record());
    readUntil([&] { return picture != 960U; });
    const uint32_t started = *picture;
    putSound(4020, 4500); // the rest of the sound from before
    putSound(3500, 4500); // and on the new clock, from 2 s after its first picture
    readUntil([&] { return !sound.empty() && sound.back() >= started + 1900; });

    const size_t before = sound.size() - 1; // 1.5 s of sound, the last frame filled up with silence
    ASSERT_EQ(before, 12U);
    for (size_t i = 0; i < before; ++i)
        EXPECT_EQ(sound[i], i * 128) << "frame " << i;
    EXPECT_NEAR(sound.back(), started + 2000.0, 15);
}

TEST_F(LiveServer, PassesOverWhatIsNoWholeVideoOrAudioRecord)
{
    CPlayer player(kPort);
    player.Play(kVideoOnly);
    Bytes record = KeyFrame(0, {kIdr[0], 1}).Record();
    qiv_put_LIVE_media(nullptr, reinterpret_cast<const QIVDEC_DATA*>(record.data()), record.size());
    qiv_put_LIVE_media(m_center, nullptr, record.size());
    Put(Bytes(record.begin(), record.begin() + 10));
    Put(Bytes(record.begin(), record.end() - 1));
    record[offsetof(QIVDEC_DATA, kind)] = 2;
    Put(record);
    Put(KeyFrame(40).Record());
    EXPECT_TRUE(player.ReadTag().IsSequenceHeader());
    EXPECT_EQ(player.ReadTag().Units(), std::vector<Bytes>{kIdr});
    EXPECT_EQ(qiv_get_LIVE_state(m_center), 0);
}

// A picture too large for the connection goes out in part at once and in part from the player's own thread, and no
// tag of sound comes between the two.
TEST_F(LiveServer, ATagTakenInPartIsFinishedBeforeAnythingElse)
{
    CPlayer player(kPort, "127.0.0.1", 4096);
    player.Play(kBoth);
    Put(KeyFrame(0).Record());
    EXPECT_TRUE(player.ReadTag().IsSequenceHeader());
    EXPECT_EQ(player.ReadTag().Units(), std::vector<Bytes>{kIdr});
    for (uint8_t round = 1; round <= 3; ++round) {
        Put(Video{{LargeSlice(round)}, round * 40U}.Record());
        Put(AudioRecord(MakeTone(3 * 1024), round * 40U));
    }
    int sounds = 0;
    for (uint8_t round = 1; round <= 3;) {
        const Tag tag = player.ReadTag();
        if (tag.type == Tag::kAudio) {
            ++sounds;
            continue;
        }
        ASSERT_EQ(tag.Units(), std::vector<Bytes>{LargeSlice(round)});
        ++round;
    }
    // The sound has a thread of its own, so it may also come after the pictures.
    EXPECT_TRUE(sounds > 0 || player.ReadTag().type == Tag::kAudio);
}

// The thread that puts a picture sends it to a player that waits for it at once, and must not wait itself. What the
// connection does not take then, and the sequence header's picture after it, go out later from the player's own
// thread, in order; the putting thread leaves its log lines to that thread too.
TEST_F(LiveServer, AKeyFrameWithNewParameterSetsReachesAFullConnectionWholeAndInOrder)
{
    for (const size_t taken : {0, 5}) {
        SCOPED_TRACE(taken);
        CPlayer player(kPort);
        player.Play(kVideoOnly);
        Put(KeyFrame(0).Record());
        ASSERT_TRUE(player.ReadTag().IsSequenceHeader());
        ASSERT_EQ(player.ReadTag().Units(), std::vector<Bytes>{kIdr});

        // A video thread that is still busy with the picture before takes the record itself: then try again, a little
        // later, for as long as a loaded machine may keep that thread from its end.
        bool sentAtOnce = false;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        for (unsigned attempt = 0; !sentAtOnce && std::chrono::steady_clock::now() < end; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(2ms);
            const auto level = static_cast<uint8_t>(0x20 + attempt % 0x20);
            const Bytes sps = {kSps[0], kSps[1], kSps[2], level, kSps[4]};
            const size_t tried = CSendLimit::TriedOnThisThread();
            const size_t lines = LogLinesOfThisThread();
            {
                const CSendLimit full(player.Port(), taken);
                Put(Video{.units = {sps, kPps, kIdr}, .time = level * 40U, .key = true}.Record());
            }
            sentAtOnce = CSendLimit::TriedOnThisThread() > tried;
            EXPECT_EQ(LogLinesOfThisThread(), lines);
            const Tag header = player.ReadTag();
            ASSERT_TRUE(header.IsSequenceHeader());
            EXPECT_FALSE(std::ranges::search(header.data, sps).empty());
            EXPECT_EQ(player.ReadTag().Units(), std::vector<Bytes>{kIdr});
        }
        EXPECT_TRUE(sentAtOnce);
    }
}

size_t TrackStarts()
{
    return std::ranges::count(LogLines(), "Get LIVE_StreamStart message", &LogLine::text);
}

// After the camera's clock starts over, the picture goes on from where the stream's sound has come to. A second stream
// on the connection has a sound of its own: what the audio thread, still busy with the first, makes of its sound must
// not count for the second.
TEST_F(LiveServer, ASecondStreamOnAConnectionGoesOnFromNoSoundOfTheFirst)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        SCOPED_TRACE(attempt);
        CPlayer player(kPort);
        player.Play(kBoth);
        Put(KeyFrame(1000).Record());
        ASSERT_TRUE(player.ReadTag().IsSequenceHeader());
        ASSERT_EQ(player.ReadTag().time, 0U);
        size_t starts = 0;
        {
            const std::jthread sound([this](const std::stop_token& stop) {
                const Bytes block = MakeTone(16 * 1024);
                for (uint64_t stamp = 1000; !stop.stop_requested(); stamp += 2048)
                    Put(AudioRecord(block, stamp));
            });
            for (Tag tag; tag.type != Tag::kAudio || tag.time < 2000;)
                tag = player.ReadTag();
            starts = TrackStarts();
            player.PlayAgain(kBoth);
        }
        Put(KeyFrame(9000).Record());
        ASSERT_TRUE(player.ReadTag().IsSequenceHeader());
        ASSERT_EQ(player.ReadTag().time, 0U);
        // The sound starts with the picture, once its thread is done with the first stream's.
        ASSERT_TRUE(WaitUntil([&] { return TrackStarts() >= starts + 2; }));
        Put(Video{{kInter}, 2000}.Record());
        ASSERT_EQ(player.ReadTag().time, 40U);
    }
}

TEST_F(LiveServer, AStalledAndAVanishedPlayerCostTheOtherEightNothing)
{
    CPlayer stalled(kPort, "127.0.0.1", 4096);
    CPlayer vanishing(kPort, "127.0.0.1", 4096);
    stalled.Play(kBoth);
    vanishing.Play(kBoth);
    std::vector<CPlayer> players;
    for (int i = 0; i < 8; ++i)
        players.emplace_back(kPort).Play(kBoth);
    ExpectNoPlaceLeft();

    constexpr int kRounds = 8; // Twice the 4 MiB that the system buffers for a player.
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<Bytes> units{LargeSlice(round)};
        Put(KeyFrame(round * 80, units[0]).Record());
        Put(Video{{kInter}, round * 80U + 40}.Record());
        for (CPlayer& player : players) {
            ASSERT_TRUE(round > 0 || player.ReadTag().IsSequenceHeader());
            ASSERT_TRUE(player.ReadTag().Units() == units);
            ASSERT_EQ(player.ReadTag().time, round * 80U + 40);
        }
        if (round == kRounds / 2) {
            vanishing.Read(1000);
            vanishing.Reset();
        }
    }

    CPlayer late = TakeFreedSlot(kVideoOnly);
    Put(KeyFrame(5000).Record());
    ASSERT_TRUE(late.ReadTag().IsSequenceHeader());
    ASSERT_EQ(late.ReadTag().Units(), std::vector<Bytes>{kIdr});
    late.Acknowledge();
    for (CPlayer& player : players) {
        ASSERT_EQ(player.ReadTag().time, 5000U);
        // The clock below leaps by seconds in a moment: a tag that is not yet acknowledged then would have waited
        // that long.
        player.Acknowledge();
    }

    // Only the stalled player's slot can come free now.
    EXPECT_TRUE(WaitUntil([] {
        Clock::Advance(6s);
        return GetsAPlace(kPort, kVideoOnly);
    }));
    EXPECT_LT(stalled.ReadToEnd(), size_t{kRounds} << 20);
    Put(KeyFrame(6000).Record());
    EXPECT_EQ(late.ReadTag().time, 1000U);
    for (CPlayer& player : players)
        EXPECT_EQ(player.ReadTag().time, 6000U);
}

// Players that wait are all handed the same picture; each still gets it on its own time line, whole.
TEST_F(LiveServer, PlayersThatJoinedApartShareEachPictureOnTheirOwnTimeLines)
{
    CPlayer early(kPort);
    early.Play(kVideoOnly);
    Put(KeyFrame(1000).Record());
    ASSERT_TRUE(early.ReadTag().IsSequenceHeader());
    ASSERT_EQ(early.ReadTag().time, 0U);

    CPlayer late(kPort);
    late.Play(kVideoOnly);
    const std::vector<Bytes> units{kIdr, Bytes{0x65, 0x88, 0x21}};
    for (uint64_t stamp = 2000; stamp < 2200; stamp += 40) {
        const bool key = stamp == 2000;
        const std::vector<Bytes> sent =
            key ? std::vector<Bytes>{kSps, kPps, units[0], units[1]} : std::vector<Bytes>{kInter};
        Put(Video{.units = sent, .time = stamp, .key = key}.Record());
        if (key) {
            ASSERT_TRUE(late.ReadTag().IsSequenceHeader());
        }
        const Tag first = early.ReadTag();
        const Tag second = late.ReadTag();
        EXPECT_EQ(first.time, stamp - 1000);
        EXPECT_EQ(second.time, stamp - 2000);
        EXPECT_EQ(first.data, second.data);
        EXPECT_EQ(second.Units(), key ? units : std::vector<Bytes>{kInter});
    }
}

// Only a connection that is sent a stream holds a player's place. The others are answered beside ten players, and must
// ask within five seconds of their start or of their latest answer. When the lobby is full, the one that has waited
// longest goes.
TEST_F(LiveServer, OnlyAConnectionThatIsSentAStreamHoldsAPlace)
{
    CPlayer asker(kPort);
    CPlayer slow(kPort);
    slow.Send("GET /live/mystream.flv HTTP/1.1\r\n");
    std::vector<CPlayer> idle;
    for (int i = 0; i < 20; ++i)
        idle.emplace_back(kPort);
    asker.Get("/live/playlist.json");
    ASSERT_FALSE(asker.ReadReply().empty());
    std::vector<CPlayer> players;
    for (int i = 0; i < 10; ++i)
        players.emplace_back(kPort).Play(kBoth);
    ExpectNoPlaceLeft();

    Clock::Advance(4s);
    slow.Send("Host: camera\r\n");
    asker.Get("/");
    EXPECT_EQ(asker.ReadReply(), kNotFound);
    Clock::Advance(2s);
    for (CPlayer* closed : {&slow, &idle.front(), &idle.back()})
        EXPECT_EQ(closed->ReadToEnd(), 0U);
    asker.Get("/");
    EXPECT_EQ(asker.ReadReply(), kNotFound);

    std::vector<CPlayer> crowd;
    for (size_t i = 0; i < Live::CLiveLobby::kRoom + 1; ++i)
        crowd.emplace_back(kPort);
    crowd.back().Get("/");
    EXPECT_EQ(crowd.back().ReadReply(), kNotFound);
    EXPECT_EQ(asker.ReadToEnd(), 0U);
    EXPECT_EQ(crowd.front().ReadToEnd(), 0U);

    Put(KeyFrame(5000).Record());
    for (CPlayer& player : players) {
        EXPECT_TRUE(player.ReadTag().IsSequenceHeader());
        EXPECT_EQ(player.ReadTag().Units(), std::vector<Bytes>{kIdr});
    }
}

TEST_F(LiveServer, StopsAndIsDestroyedUnderLoad)
{
    std::vector<std::jthread> players;
    std::atomic<int> tags = 0;
    for (int i = 0; i < 8; ++i) {
        players.emplace_back([&, i](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                try {
                    CPlayer player(kPort);
                    player.Play(i % 2 ? kBoth : kVideoOnly);
                    for (int left = i * 4; left > 0; --left, ++tags)
                        player.ReadTag();
                } catch (const std::runtime_error&) {
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    std::jthread feeder([this](const std::stop_token& stop) {
        const Bytes video = KeyFrame(0, Bytes(200000, kIdr[0])).Record();
        const Bytes audio = AudioRecord(MakeTone(480), 0);
        for (; !stop.stop_requested(); std::this_thread::sleep_for(2ms)) {
            Put(video);
            Put(audio);
        }
    });
    const auto awaitTraffic = [&] { return WaitUntil([&, before = tags.load()] { return tags > before + 30; }); };
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(awaitTraffic());
        qiv_stop_LIVE_service(m_center);
    }

    CPlayer stalled = TakeFreedSlot(kBoth);
    for (int round = 0; round < 10; ++round)
        ASSERT_TRUE(awaitTraffic());
    feeder = {};
    qiv_destory_LIVE_instance(std::exchange(m_center, nullptr));
    stalled.ReadToEnd();
    EXPECT_FALSE(GetsAPlace(kPort, kVideoOnly));
}

TEST_F(LiveServer, TellsOfAPortInUseAndTakesAnother)
{
    EXPECT_EQ(qiv_start_LIVE_service(m_center), 0);
    CLiveCenter* second = qiv_create_LIVE_instance();
    EXPECT_EQ(qiv_start_LIVE_service(second), -1);
    for (const int port : {65534, 0, -5, 65535})
        qiv_set_LIVE_info(second, port);
    EXPECT_EQ(qiv_start_LIVE_service(second), 0);

    // Stopping disconnects the players and keeps the port. A connection that lingers does not block the next server.
    CPlayer player(65534);
    player.Play(kBoth);
    qiv_stop_LIVE_service(second);
    EXPECT_EQ(player.ReadToEnd(), 0U);
    EXPECT_TRUE(GetsAPlace(65534, kVideoOnly));
    qiv_destory_LIVE_instance(second);
    second = qiv_create_LIVE_instance();
    qiv_set_LIVE_info(second, 65534);
    EXPECT_EQ(qiv_start_LIVE_service(second), 0);
    qiv_destory_LIVE_instance(second);
}

TEST_F(LiveServer, KeepsListeningAfterAFailedAccept)
{
    // Under a sanitizer, a check of a type that needs a descriptor would fail during the shortage, so the first
    // player has sent a picture and sound before it: each of its threads has done all it will do.
    CPlayer first(kPort);
    first.Play(kBoth);
    Put(KeyFrame(0).Record());
    EXPECT_TRUE(first.ReadTag().IsSequenceHeader());
    EXPECT_EQ(first.ReadTag().Units(), std::vector<Bytes>{kIdr});
    Put(AudioRecord(MakeTone(3 * 1024), 0));
    EXPECT_EQ(first.ReadTag().data, (Bytes{0xAF, 0x00, 0x15, 0x88}));
    EXPECT_EQ(first.ReadTag().type, Tag::kAudio);

    // The next player takes the last descriptor, and leaves none to accept it with.
    std::optional<CPlayer> second;
    std::optional<CNoDescriptors> shortage;
    ASSERT_TRUE(TakeTheLastDescriptor(shortage, [&] { second.emplace(kPort); }));
    std::this_thread::sleep_for(50ms);
    shortage.reset();

    EXPECT_EQ(second->Play(kBoth), FlvHeader(0x05));
}

} // namespace
} // namespace Qiv::Test
