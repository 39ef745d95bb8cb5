// One end of an IDLINK session, for tests that need it in a process or a network of its own. The masters are the
// settings' own. Each echoes what comes on RDT channel 0.
//
//   idlink-peer device UID         prints "ready" once the servers have answered its login, and serves until its input
//                                  ends
//   idlink-peer client UID BYTES   connects, prints "session MODE RELAY_KIND LOCAL_NAT_TYPE PEER_IP", sends BYTES and
//                                  prints "echoed" once they have all come back as they went
#include "idlink/idlink.h"
#include "idlink/rdt.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kPatienceMs = 30'000;
constexpr int kChunk = 16'384;
constexpr unsigned kListenMs = 200;

std::mutex g_loginMutex;
std::condition_variable g_loginChanged;
unsigned g_loginInfo = 0;

void NoteLoginInfo(unsigned loginInfo)
{
    {
        const std::lock_guard lock(g_loginMutex);
        g_loginInfo = loginInfo;
    }
    g_loginChanged.notify_all();
}

// Waits for the library to tell that the servers have answered the login.
bool LogIn(const char* uid)
{
    IDLINK_Get_Login_Info_ByCallBackFn(NoteLoginInfo);
    if (IDLINK_Device_Login(uid, "", "") != IDLINK_OK)
        return false;
    std::unique_lock lock(g_loginMutex);
    return g_loginChanged.wait_for(lock, std::chrono::milliseconds(kPatienceMs),
                                   [] { return (g_loginInfo & IDLINK_LOGIN_ANSWERED) != 0; });
}

void Echo(int sid)
{
    const int channel = RDT_Create(sid, kPatienceMs, 0);
    std::vector<char> buffer(kChunk);
    for (int count = 0; channel >= 0 && (count = RDT_Read(channel, buffer.data(), kChunk, kPatienceMs)) > 0;) {
        if (RDT_Write(channel, buffer.data(), count) < 0)
            break;
    }
    if (channel >= 0)
        RDT_Destroy(channel);
    IDLINK_Session_Close(sid);
}

int Serve(const char* uid)
{
    if (!LogIn(uid))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    std::atomic<bool> ends = false;
    std::thread listener([&] {
        while (!ends) {
            if (const int sid = IDLINK_Listen(kListenMs); sid >= 0)
                std::thread(Echo, sid).detach();
        }
    });
    for (char byte = 0; ::read(STDIN_FILENO, &byte, 1) > 0;) {
    }
    ends = true;
    IDLINK_Listen_Exit();
    listener.join();
    return 0;
}

bool ReadAll(int channel, char* data, size_t size)
{
    for (int count = 0; size > 0; data += count, size -= static_cast<size_t>(count)) {
        count = RDT_Read(channel, data, static_cast<int>(std::min<size_t>(size, kChunk)), kPatienceMs);
        if (count <= 0)
            return false;
    }
    return true;
}

int Call(const char* uid, size_t size)
{
    const int sid = IDLINK_Connect_ByUID(uid);
    IDLINK_SESSION_INFO_EX info{.size = sizeof(IDLINK_SESSION_INFO_EX)};
    if (sid < 0 || IDLINK_Session_Check_Ex(sid, &info) != IDLINK_OK) {
        std::printf("failed %d\n", sid);
        return 1;
    }
    std::printf("session %s %d %d %s\n",
                info.mode == IDLINK_MODE_P2P   ? "p2p"
                : info.mode == IDLINK_MODE_LAN ? "lan"
                                               : "relay",
                info.relayKind, info.localNatType, info.peerIp);
    std::fflush(stdout);

    const int channel = RDT_Create(sid, kPatienceMs, 0);
    std::vector<char> sent(size);
    std::mt19937 random(1);
    for (char& byte : sent)
        byte = static_cast<char>(random());
    std::thread writer([&] {
        for (size_t done = 0; channel >= 0 && done < size; done += kChunk) {
            if (RDT_Write(channel, sent.data() + done, static_cast<int>(std::min<size_t>(size - done, kChunk))) < 0)
                return;
        }
    });
    std::vector<char> received(size);
    const bool isWhole = channel >= 0 && ReadAll(channel, received.data(), size) && received == sent;
    writer.join();
    std::puts(isWhole ? "echoed" : "lost");
    if (channel >= 0)
        RDT_Destroy(channel);
    IDLINK_Session_Close(sid);
    return isWhole ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool serves = argc == 3 && argv[1] == std::string_view("device");
    if (!serves && !(argc == 4 && argv[1] == std::string_view("client")))
        return 2;
    if (IDLINK_Initialize() < 0 || RDT_Initialize() < 0)
        return 1;
    const int result = serves ? Serve(argv[2]) : Call(argv[2], std::strtoul(argv[3], nullptr, 10));
    RDT_DeInitialize();
    IDLINK_DeInitialize();
    return result;
}
