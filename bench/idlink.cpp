// RDT's throughput beside TCP's, a camera's stream through a lossy relay, and what the library costs while unused.
#include "idlink/fixture/CEndpoint.h"
#include "idlink/fixture/StandInIdLink.h"
#include "support/Async.h"

#include <sys/resource.h>

#include <cstdio>

namespace {

using namespace Qiv;
using namespace Qiv::IdLink;
using namespace Qiv::Test;
using Seconds = std::chrono::duration<double>;

constexpr size_t kBulkBytes = 100'000'000;
constexpr size_t kChunk = 50'000;
constexpr int kPatienceMs = 30'000;

using Write = std::function<bool(ByteView)>;
using Read = std::function<int(std::span<uint8_t>)>;

bool ReadWhole(const Read& read, std::span<uint8_t> buffer)
{
    for (int count = 0; !buffer.empty() && (count = read(buffer)) > 0;)
        buffer = buffer.subspan(static_cast<size_t>(count));
    return buffer.empty();
}

double Megabits(const Write& write, const Read& read)
{
    const Time start = Clock::now();
    auto writer = Start([&] {
        const Bytes chunk(kChunk);
        for (size_t sent = 0; sent < kBulkBytes && write(chunk); sent += kChunk) {
        }
    });
    Bytes buffer(kChunk);
    for (size_t received = 0; received < kBulkBytes; received += kChunk) {
        if (!ReadWhole(read, buffer))
            return 0;
    }
    return 8e-6 * kBulkBytes / Seconds(Clock::now() - start).count();
}

double TcpMegabits()
{
    const CFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    const CFd sender(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = Address{INADDR_LOOPBACK, 4000}.ToSockaddr();
    const auto* generic = reinterpret_cast<const sockaddr*>(&address);
    if (::bind(listener.Get(), generic, sizeof address) || ::listen(listener.Get(), 1) ||
        ::connect(sender.Get(), generic, sizeof address))
        return 0;
    const CFd receiver(::accept(listener.Get(), nullptr, nullptr));
    return Megabits([&](ByteView bytes) { return ::send(sender.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0; },
                    [&](std::span<uint8_t> buffer) { return ::recv(receiver.Get(), buffer.data(), buffer.size(), 0); });
}

// One RDT channel from a device to the process's library.
struct CStream {
    explicit CStream(std::string_view server) : service(server)
    {
        device.LogIn(kIdLinkUid);
        IDLINK_Initialize();
        RDT_Initialize();
        auto far = Start([this] { return device.rdt.Create(device.Listen(kPatienceMs), kPatienceMs, 1); });
        const int near = RDT_Create(IDLINK_Connect_ByUID(kIdLinkUid), kPatienceMs, 1);
        write = [this, id = far.get()](ByteView bytes) { return device.rdt.Write(id, bytes) >= 0; };
        read = [near](std::span<uint8_t> buffer) { return CRdt::Instance().Read(near, buffer, kPatienceMs); };
    }
    ~CStream() { IDLINK_DeInitialize(); }

    CStandInIdLinkService service;
    CEndpoint device;
    Write write;
    Read read;
};

bool MeasureThroughput()
{
    const CStream stream("relays=False");
    const double rdt = Megabits(stream.write, stream.read);
    const double tcp = TcpMegabits();
    std::printf("RDT on a clean loopback: %.0f Mbit/s (target: 100 or more), %.1f %% of TCP's %.0f\n", rdt,
                100 * rdt / tcp, tcp);
    return rdt > 0;
}

bool MeasureLossyStream()
{
    constexpr size_t kFrames = 250;
    constexpr size_t kFrameSize = 20'000;
    constexpr Millis kFramePeriod = 40ms;
    CStream stream("introduces=False");
    stream.service.Run("loss = 0.02");

    const Time start = Clock::now();
    auto camera = Start([&] {
        for (size_t i = 0; i < kFrames && PauseUntil({}, start + i * kFramePeriod); ++i)
            stream.write(Bytes(kFrameSize));
    });
    std::vector<double> delays;
    for (Bytes frame(kFrameSize); delays.size() < kFrames && ReadWhole(stream.read, frame);)
        delays.push_back(1e3 * Seconds(Clock::now() - start - delays.size() * kFramePeriod).count());
    if (delays.size() < kFrames)
        return false;
    const double last = delays.back();
    std::ranges::sort(delays);
    std::printf("4 Mbit/s for 10 s at 2 %% loss each way: frames late by %.1f ms (median), %.0f (worst), %.1f (last) "
                "(target: no growing backlog)\n",
                delays[kFrames / 2], delays.back(), last);
    return true;
}

void MeasureIdle()
{
    const Time start = Clock::now();
    IDLINK_Initialize();
    RDT_Initialize();
    const Seconds startUp = Clock::now() - start;
    const auto wakeUps = [] {
        std::this_thread::sleep_for(1s);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_nvcsw;
    };
    const long before = wakeUps();
    const long ownSleep = 1;
    std::printf("start: %.2f ms (target: a few); then %ld wake-ups a second (target: 0)\n", 1e3 * startUp.count(),
                wakeUps() - before - ownSleep);
    IDLINK_DeInitialize();
}

} // namespace

int main()
{
    MeasureIdle();
    return MeasureThroughput() && MeasureLossyStream() ? 0 : 1;
}
