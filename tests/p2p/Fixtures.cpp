/*
 * Gives the tests their tools: bytes and addresses from text, datagrams over real sockets, a look
 * at the process's own descriptors, and control over time. Time is moved in two ways, by a timer
 * queue with a clock of its own and by steps of the library's clock between polls. Callbacks and
 * log lines arrive on the library's threads, are stored as text under a mutex, and are awaited
 * from the test's thread by polling.
 */
#include "p2p/Fixtures.h"

#include "base/Text.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace Qiv::P2p {

Bytes FromHex(std::string_view hex)
{
    Bytes bytes;
    // Trimming before each pair allows spaces between bytes but not inside one: "03 0088" gives
    // 03, 00, 88. A single digit left at the end makes substr(2) throw.
    for (hex = Trim(hex); !hex.empty(); hex = Trim(hex.substr(2)))
        bytes.push_back(ParseNumber<uint8_t>(hex.substr(0, 2), 16).value());
    return bytes;
}

CAddress At(std::string_view host, uint16_t port)
{
    return CAddress::Parse(host, port).value();
}

// GoogleTest finds this by the argument's namespace and uses it to show addresses as text in
// failed expectations.
void PrintTo(const CAddress& address, std::ostream* out)
{
    *out << address.Text();
}

std::string ThreadName()
{
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

size_t OpenDescriptors()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<size_t>(std::distance(begin(entries), end(entries)));
}

std::vector<std::pair<uint16_t, uint16_t>> HeldTcpConnections()
{
    std::set<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // Another thread may close a descriptor during the walk. With an error code that gives an
        // empty path instead of an exception.
        std::error_code error;
        held.insert(std::filesystem::read_symlink(entry.path(), error).string());
    }
    std::vector<std::pair<uint16_t, uint16_t>> connections;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string number, local, remote, state, skip, inode;
            fields >> number >> local >> remote >> state;
            // Five columns lie between the state and the inode, which is the only link from a row
            // to this process's descriptors.
            for (int i = 0; i < 5; ++i)
                fields >> skip;
            fields >> inode;
            // The port is the hexadecimal part after the colon: "0100007F:270F" gives 9999.
            const auto port = [](const std::string& address) {
                return static_cast<uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
            };
            // State 0A is a listening socket, which is no connection.
            if (state != "0A" && held.contains("socket:[" + inode + "]"))
                connections.emplace_back(port(local), port(remote));
        }
    }
    return connections;
}

// Moves from one expiry to the next rather than straight to the end, so that a timer sees its own
// due time as now, and one armed by another timer still fires if it falls within the span. With a
// timer due at 10 ms, Pass(15ms) fires it at 10 and stops at 15.
void CFakeTime::Pass(Clock::duration span)
{
    const Deadline end = m_now + span;
    while (NextExpiry() <= end) {
        m_now = NextExpiry();
        FireDue();
    }
    m_now = end;
}

// An action may call this again while it runs: a deque leaves its elements in place when it grows
// at the end, and no timer is removed before the whole object goes.
void CFakeTime::Later(Clock::duration delay, std::function<void()> action)
{
    m_actions.emplace_back(*this, std::move(action)).Arm(delay);
}

bool AdvanceUntil(const std::function<bool()>& condition, Clock::duration step)
{
    // The condition is tested before the clock moves, so time stands still once it holds. The
    // comma expression yields false to ask for another poll.
    return Test::WaitUntil([&] { return condition() || (Clock::Advance(step), false); });
}

void SendTo(const CWire& socket, const CAddress& to, ByteView datagram)
{
    sockaddr_storage storage;
    const socklen_t length = to.ToSockaddr(storage);
    const auto* address = reinterpret_cast<const sockaddr*>(&storage);
    EXPECT_EQ(sendto(socket.Fd(), datagram.data(), datagram.size(), 0, address, length), std::ssize(datagram));
}

std::pair<CAddress, Bytes> Receive(const CWire& socket)
{
    if (!Qiv::Test::WaitUntil([&] { return socket.IsReadable(); }))
        throw std::runtime_error("no datagram came");
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* from = reinterpret_cast<sockaddr*>(&storage);
    Bytes datagram(2048);
    datagram.resize(recvfrom(socket.Fd(), datagram.data(), datagram.size(), 0, from, &length));
    return {CAddress(from), datagram};
}

CUser::CUser(const char* name, const std::function<void(p2p_transport_cfg&, p2p_transport_cb&)>& adjust)
{
    using Service = Test::CStandInP2pService;
    using T = p2p_transport*;
    // The order must match the members of the struct. The lambdas capture nothing, since they
    // become plain C function pointers, and find their user through the pointer given as
    // user_data.
    p2p_transport_cb callbacks{
        [](T, int status, void* self) { Note(self, Format("create %d", status)); },
        [](T, int status, void* self) { Note(self, Format("server lost %d", status)); },
        [](T, int id, int status, void* self, void* own) {
            Note(self, Format("connect %d%s", status, own ? "" : " passive"), id);
        },
        [](T, int id, void* self, void*) { Note(self, "disconnect", id); },
        [](T, int id, void* self) { Note(self, "accept", id); },
        [](T, int, void* self, void*, const char* data, int size) {
            EXPECT_EQ(ThreadName(), "udt_recved");
            auto& user = *static_cast<CUser*>(self);
            // Runs without the lock, because a hook that calls Received or ConnId would otherwise
            // lock the same mutex twice.
            if (user.onEvent)
                user.onEvent("data");
            const std::lock_guard lock(user.m_mutex);
            user.m_received.append(data, size);
        },
        [](T transport, unsigned short port, const char* remote) {
            char asked[64];
            int size = sizeof asked;
            if (p2p_proxy_get_remote_addr(transport, port, asked, &size) == P2P_SUCCESS) {
                EXPECT_STREQ(asked, remote);
            }
        },
    };
    const std::string server = Service::ServerText();
    p2p_transport_cfg config{.server = server.c_str(),
                             .port = Service::kPort,
                             .auto_user = name == nullptr,
                             .user = name,
                             .password = Service::kPassword,
                             .user_data = this,
                             .cb = &callbacks};
    if (adjust)
        adjust(config, callbacks);
    EXPECT_EQ(p2p_transport_create(&config, &m_transport), P2P_SUCCESS);
}

// Stores the id first, then runs the hook, and queues the line last. A test that gets the line
// from Next can thus rely on ConnId being set and on the hook having finished. An id of 0 means
// that the callback had none, and leaves the former one in place.
void CUser::Note(void* self, const std::string& line, int connId)
{
    EXPECT_EQ(ThreadName(), "p2p");
    auto& user = *static_cast<CUser*>(self);
    if (connId != 0) {
        const std::lock_guard lock(user.m_mutex);
        user.m_connId = connId;
    }
    if (user.onEvent)
        user.onEvent(line);
    const std::lock_guard lock(user.m_mutex);
    user.m_lines.push_back(line);
}

bool CUser::HasNews()
{
    const std::lock_guard lock(m_mutex);
    return !m_lines.empty();
}

std::string CUser::Next()
{
    if (!Test::WaitUntil([this] { return HasNews(); }))
        throw std::runtime_error("no callback came");
    const std::lock_guard lock(m_mutex);
    const std::string line = m_lines.front();
    m_lines.pop_front();
    return line;
}

std::string CUser::NextInTime()
{
    AdvanceUntil([this] { return HasNews(); });
    return Next();
}

int CUser::ConnId()
{
    const std::lock_guard lock(m_mutex);
    return m_connId;
}

std::string CUser::Received()
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

// Lines left over from earlier, such as "create 0", must have been taken from both users before
// this, or Next returns them instead. The two queues are separate, so nothing is said about which
// side reports first.
int CUser::Call(const char* name, CUser& callee)
{
    int connId = 0;
    EXPECT_EQ(p2p_transport_connect(m_transport, name, this, &connId), P2P_SUCCESS);
    EXPECT_EQ(Next(), "connect 0");
    EXPECT_EQ(callee.Next(), "accept");
    EXPECT_EQ(ConnId(), connId);
    return connId;
}

bool CLoopTest::RunUntil(const std::function<bool()>& condition)
{
    const Deadline end = After(Qiv::Test::kPatience);
    // Its action is empty: it only makes Turn come back every 2 ms, so that the condition and the
    // deadline are looked at even when no event arrives.
    CTimer tick(m_loop, [] {});
    Lock lock(LibraryMutex());
    while (!condition() && Clock::now() < end) {
        tick.Arm(2ms);
        m_loop.Turn(lock);
    }
    return condition();
}

namespace {

std::mutex g_logMutex;
std::vector<std::string> g_logLines; // "sender  text"

} // namespace

CKeptLog::CKeptLog()
{
    // The fixture may have started the library already with another log function. Stopping it
    // first keeps its last lines out of the cleared list, and the mutex is free again before
    // p2p_init, since Keep locks it for whatever is logged there.
    p2p_uninit();
    {
        const std::lock_guard lock(g_logMutex);
        g_logLines.clear();
    }
    EXPECT_EQ(p2p_init(&CKeptLog::Keep), P2P_SUCCESS);
    p2p_log_set_level(5);
}

// After the time and before the sender, which is padded on the left.
void CKeptLog::Keep(const char* line, int size)
{
    constexpr size_t kTimeSize = 13;
    const std::string_view text(line, size);
    const std::lock_guard lock(g_logMutex);
    g_logLines.emplace_back(Trim(text.substr(std::min(kTimeSize, text.size()))));
}

std::optional<size_t> CKeptLog::Find(const std::string& sender, const std::string& text, size_t from)
{
    static const std::regex kName(R"(\{(\w+)\})");
    static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
    const auto literal = [](const std::string& part) { return std::regex_replace(part, kSpecial, R"(\$&)"); };

    const std::string line = sender + "  " + text;
    std::string pattern;
    std::vector<std::string> captured;
    auto rest = line.cbegin();
    for (std::sregex_iterator name(line.begin(), line.end(), kName), end; name != end; ++name) {
        pattern += literal(std::string(rest, (*name)[0].first));
        rest = (*name)[0].second;
        const std::string key = (*name)[1];
        // A name becomes one of three things: its known value, a back-reference if it came earlier
        // in this line, or a new group. "ok 0 {address}:9997" thus searches for "ok 0
        // ([^\s,]+):9997". The other text is escaped, so group numbers follow the order in
        // captured, counted from 1.
        if (const auto known = m_names.find(key); known != m_names.end()) {
            pattern += literal(known->second);
        } else if (const auto earlier = std::ranges::find(captured, key); earlier != captured.end()) {
            pattern += Format("\\%zu", earlier - captured.begin() + 1);
        } else {
            pattern += R"(([^\s,]+))";
            captured.push_back(key);
        }
    }
    pattern += literal(std::string(rest, line.cend()));

    const std::regex expected(pattern);
    const std::lock_guard lock(g_logMutex);
    for (size_t index = from; index < g_logLines.size(); ++index) {
        std::smatch match;
        if (!std::regex_match(g_logLines[index], match, expected))
            continue;
        for (size_t group = 0; group < captured.size(); ++group)
            m_names[captured[group]] = match[group + 1];
        return index;
    }
    return std::nullopt;
}

testing::AssertionResult CKeptLog::AwaitInOrder(const std::vector<std::pair<std::string, std::string>>& lines)
{
    // Each poll starts again from the first line and from these names, because a failed attempt
    // may have bound a name to a value from the wrong line. Lines are matched greedily: a name
    // takes its value from the first line that fits, with no second try further down.
    const std::map<std::string, std::string> names = m_names;
    size_t found = 0;
    const auto isFound = [&] {
        m_names = names;
        size_t next = 0;
        for (found = 0; found < lines.size(); ++found) {
            const auto index = Find(lines[found].first, lines[found].second, next);
            if (!index)
                return false;
            next = *index + 1;
        }
        return true;
    };
    if (Test::WaitUntil(isFound, 5s))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "no \"" << lines[found].first << "  " << lines[found].second << "\" after \""
                                       << (found > 0 ? lines[found - 1].second : "the start") << '"';
}

CLibraryTest::CLibraryTest()
{
    EXPECT_EQ(p2p_init(nullptr), P2P_SUCCESS);
    p2p_log_set_level(std::getenv("P2P_TEST_LOG") ? 4 : 0);
}

} // namespace Qiv::P2p
