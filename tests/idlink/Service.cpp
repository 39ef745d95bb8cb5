#include "idlink/Service.h"

#include "idlink/session/Traffic.h"

namespace Qiv::Test {
namespace {

constexpr int kPatienceMs = Millis(kPatience).count();

int Require(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string(what) + " gave " + std::to_string(result));
    return result;
}

void WriteAll(CRdt& rdt, int id, ByteView bytes)
{
    // A whole window would queue in the Python relay for longer than any time-out, and be repeated over and over.
    rdt.SetMaxSendBuffer(id, 100'000);
    for (size_t size = 1; !bytes.empty(); size = size * 7 % 50021) {
        size = std::min(size, bytes.size());
        if (const int result = rdt.Write(id, bytes.first(size)); result != RDT_ERR_BUFFER_FULL)
            bytes = bytes.subspan(static_cast<size_t>(Require(result, "a write")));
    }
}

Bytes ReadAll(CRdt& rdt, int id, size_t size)
{
    Bytes bytes(size);
    for (size_t filled = 0; filled < size;)
        filled += static_cast<size_t>(Require(rdt.Read(id, std::span(bytes).subspan(filled), kPatienceMs), "a read"));
    return bytes;
}

// A slow TCP relay gathers a backlog of repeated packets, and a close message behind it is lost with the connection.
void AwaitClearPath(CConnection& connection)
{
    constexpr uint8_t kChannel = 31;
    const auto hasArrived = [](Context& ctx, Session& session) {
        ChannelOn(ctx, session, kChannel);
        return !session.channels[kChannel].queue.empty();
    };
    IDLINK_Session_Channel_ON(connection.sid, kChannel);
    EXPECT_TRUE(WaitUntil([&] {
        IDLINK_Session_Write(connection.sid, "x", 1, kChannel);
        return connection.device.library.CallOn(connection.deviceSid, hasArrived) == 1;
    }));
}

} // namespace

void AddLan()
{
    RunCommand({"sh", "-c",
                "ip link show lan0 >/dev/null 2>&1 && exit; ip link add lan0 type veth peer name lan1 && "
                "ip address add 10.7.0.1/24 dev lan0 && ip link set lan1 up && ip link set lan0 up"});
}

CClient::CClient()
{
    Require(IDLINK_Initialize2(0), "IDLINK_Initialize2");
    IDLINK_Setup_LANConnection_Timeout(0);
    Require(RDT_Initialize(), "RDT_Initialize");
}

CClient::~CClient()
{
    IDLINK_DeInitialize();
    for (int id = 0; id < 128; ++id)
        RDT_Abort(id);
    EXPECT_EQ(RDT_DeInitialize(), 0);
}

IDLINK_SESSION_INFO_EX CClient::Info(int sid)
{
    IDLINK_SESSION_INFO_EX info{};
    info.size = sizeof info;
    Require(IDLINK_Session_Check_Ex(sid, &info), "IDLINK_Session_Check_Ex");
    return info;
}

int CClient::UdpPort()
{
    return CLibrary::Instance().Call([](Context& ctx) { return ctx.udpPort; });
}

CConnection::CConnection(std::string_view server, const std::function<void()>& beforeConnect,
                         const std::function<void(Options&)>& configureDevice)
    : service(server), device(configureDevice)
{
    device.LogIn(kIdLinkUid);
    if (beforeConnect)
        beforeConnect();
    sid = Require(CClient::Connect(), "the connect");
    deviceSid = Require(device.Listen(kPatienceMs), "the listen");
}

std::pair<int, int> CConnection::OpenRdt(uint8_t channel)
{
    auto far = Start([&] { return device.rdt.Create(deviceSid, kPatienceMs, channel); });
    const int near = Require(RDT_Create(sid, kPatienceMs, channel), "the client's create");
    return {near, Require(far.get(), "the device's create")};
}

void CConnection::Exchange(size_t size, const std::function<void()>& midway)
{
    const auto [near0, far0] = OpenRdt(0);
    const auto [near1, far1] = OpenRdt(1);
    using End = std::pair<CRdt*, int>;
    const End ends[] = {
        {&CRdt::Instance(), near0}, {&device.rdt, far0}, {&CRdt::Instance(), near1}, {&device.rdt, far1}};

    std::promise<void> midwayDone;
    const std::shared_future<void> mayFinish = midwayDone.get_future();
    std::vector<std::future<bool>> streams;
    for (uint32_t i = 0; i < 4; ++i) {
        streams.push_back(Start([=, from = ends[i], to = ends[i ^ 1]] {
            const Bytes sent = RandomBytes(size, i);
            auto received = Start([&] { return ReadAll(*to.first, to.second, size); });
            // A trickle keeps the stream going for as long as `midway` takes.
            ByteView rest = sent;
            for (; rest.size() > size / 2 && mayFinish.wait_for(1ms) != std::future_status::ready;
                 rest = rest.subspan(500))
                WriteAll(*from.first, from.second, rest.first(500));
            mayFinish.wait_for(kPatience);
            WriteAll(*from.first, from.second, rest);
            return received.get() == sent;
        }));
    }
    if (midway)
        midway();
    midwayDone.set_value();
    for (auto& stream : streams)
        EXPECT_TRUE(stream.get());
    RDT_Abort(near0);
    RDT_Abort(near1);
    AwaitClearPath(*this);
}

} // namespace Qiv::Test
