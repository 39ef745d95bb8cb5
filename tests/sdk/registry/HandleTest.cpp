/*
 * Exercises the process-wide handle registry with counting devices, then the RSA key exchange and
 * the connect levels. Create hands out a handle whose Device reports its callbacks to a Counts
 * owned by the test, so the tallies stay readable after the device is deleted. A release has to
 * run as cancel, notice, Release, deletion; Device checks that order itself, while the tests
 * compare the totals.
 */
#include "base/CQivLog.h"
#include "base/Clock.h"
#include "sdk/crypto/CBigInt.h"
#include "sdk/crypto/CEncrypt.h"
#include "sdk/registry/CDevFactory.h"
#include "sdk/registry/CHandlePin.h"
#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>

namespace {

using namespace QivSdk;
using namespace std::chrono_literals;
using Qiv::Test::WaitUntil;

struct Counts {
    std::atomic<int> inUse = 0;
    std::atomic<int> cancels = 0;
    std::atomic<int> notices = 0;
    std::atomic<int> releases = 0;
    std::atomic<int> deletions = 0;
};

struct Device : CApiRef {
    Device() : CApiRef(DEVTYPE_IPC) {}
    ~Device() override { ++counts->deletions; }

    void CancelAllNetCmd() override { ++counts->cancels; }
    // The registry has to cancel before each notice, so the tallies stay level: the third notice
    // must find three cancels.
    void WillBeRelease() override { EXPECT_EQ(++counts->notices, counts->cancels); }

    void Release() override
    {
        // No thread may still be inside a call, which the pinning threads mark with inUse, and a
        // notice must have come first.
        EXPECT_EQ(counts->inUse, 0);
        EXPECT_GT(counts->notices, 0);
        CHandleManager::CheckState(0, nullptr); // Would hang if the registry's lock were held.
        state = 0;
        ++counts->releases;
    }

    int GetHandleState(int* out) override
    {
        *out = state;
        return 0;
    }

    Counts* counts = nullptr;
    int state = 2;
};

uint32_t Create(Counts& counts)
{
    CDevFactory::Register<Device>(DEVTYPE_IPC);
    uint32_t handle = 0;
    static_cast<Device*>(CHandleManager::CreateApiManager(handle, DEVTYPE_IPC))->counts = &counts;
    return handle;
}

void Release(uint32_t handle)
{
    CHandleManager::DeleteApiManager(handle, DEVTYPE_IPC);
}

TEST(Handles, AreNeverReusedAndLiveUntilTheirLastHolderLetsGo)
{
    Counts counts;
    const uint32_t handle = Create(counts);
    int state = 0;
    // This adds a second hold to the one from creation, so the first Release below must leave the
    // device alive and unnoticed. Three deletes then meet two holds, and the device must still go
    // exactly once.
    EXPECT_EQ(CHandleManager::RetainHandle(handle, &state), 0);
    EXPECT_EQ(state, 2);
    EXPECT_FALSE(CHandlePin(handle, DEVTYPE_NVR));

    Release(handle);
    EXPECT_TRUE(CHandlePin(handle, DEVTYPE_IPC));
    EXPECT_EQ(counts.notices, 0);
    CHandleManager::DeleteApiManager(handle, DEVTYPE_NVR); // The wrong type is logged, and no obstacle.
    Release(handle);
    EXPECT_EQ(counts.releases, 1);
    EXPECT_EQ(counts.deletions, 1);

    uint32_t next = 0;
    EXPECT_EQ(CHandleManager::CreateApiManager(next, DEVTYPE{7}), nullptr);
    // None of these may reach a device: zero, the released handle, the number after it, which the
    // failed creation must not bring to life, and one not yet given out. If handle is 5, the next
    // device must get 7.
    for (const uint32_t dead : {0U, handle, handle + 1, handle + 2}) {
        const CHandlePin pin(dead, DEVTYPE_IPC);
        EXPECT_FALSE(pin);
        EXPECT_EQ(pin.Refusal(), 0xf000000);
        EXPECT_EQ(CHandleManager::CheckState(dead, &state), 5);
    }
    next = Create(counts);
    EXPECT_EQ(next, handle + 2);
    Release(next);
}

TEST(Handles, ServeADeviceThatOverridesNothing)
{
    CDevFactory::SetMaker(DEVTYPE_NVR, [] { return new CApiRef(DEVTYPE_NVR); });
    uint32_t handle = 0;
    ASSERT_NE(CHandleManager::CreateApiManager(handle, DEVTYPE_NVR), nullptr);
    // The base class writes no state, so CheckState succeeds and leaves the 7 as it was.
    int state = 7;
    EXPECT_EQ(CHandleManager::CheckState(handle, &state), 0);
    EXPECT_EQ(state, 7);
    CHandleManager::DeleteApiManager(handle, DEVTYPE_NVR);
    EXPECT_EQ(CHandleManager::CheckState(handle, &state), 5);

    CApiRef* unregistered = CDevFactory::CreateDev(DEVTYPE_NVR);
    EXPECT_EQ(unregistered->UnRef() + unregistered->UnARef(), 0U);
    CDevFactory::DeleteDev(unregistered);
}

TEST(Handles, AllowOneSnapshotAtATime)
{
    Counts counts;
    const uint32_t handle = Create(counts);
    {
        // The first pin holds the snapshot until the block ends, so the second gets 14. A wrong
        // type gets 7 even now, so that check outranks the busy one, and an ordinary pin is not
        // affected.
        const CSnapPin<> first(handle, DEVTYPE_IPC);
        const CSnapPin<> second(handle, DEVTYPE_IPC);
        EXPECT_TRUE(first && !second);
        EXPECT_EQ(second.Refusal(), 14);
        EXPECT_EQ(CSnapPin<>(handle, DEVTYPE_NVR).Refusal(), 7);
        EXPECT_TRUE(CHandlePin(handle, DEVTYPE_IPC));
    }
    EXPECT_TRUE(CSnapPin<>(handle, DEVTYPE_IPC));
    Release(handle);
    EXPECT_EQ(CSnapPin<>(handle, DEVTYPE_IPC).Refusal(), 7);
}

TEST(Handles, AReleaseKillsTheHandleAtOnceAndWaitsForTheCallHoweverLong)
{
    const Qiv::Test::CTempDir folder;
    const std::string log = folder / "log";
    Qiv::Test::WriteFile(log, {});
    setLogLevel(kLogError);
    setLogPath(log.c_str(), 1);

    Counts counts;
    const uint32_t handle = Create(counts);
    std::optional<CHandlePin<Device>> call(std::in_place, handle, DEVTYPE_IPC);
    auto release = std::async(std::launch::async, Release, handle);
    EXPECT_TRUE(WaitUntil([&] { return counts.notices == 1; }));

    int state = 0;
    EXPECT_FALSE(CHandlePin(handle, DEVTYPE_IPC));
    EXPECT_EQ(CHandleManager::RetainHandle(handle, &state), 5);
    // This thread holds the pin itself, so a second release that waited for it would never return.
    Release(handle);
    // The jump makes the complaint about a long wait due at once; Ref:1 is the pin in `call`. Even
    // an hour must not force the release.
    Qiv::Clock::Advance(1h);
    EXPECT_TRUE(WaitUntil([&] {
        return Qiv::AsText(Qiv::Test::ReadFile(log)).find("Release Handle too long ... Ref:1") != std::string::npos;
    }));
    EXPECT_EQ(counts.releases, 0);

    call.reset();
    release.get();
    EXPECT_EQ(counts.releases, 1);
    EXPECT_EQ(counts.notices, 1);
}

TEST(Handles, ThreadsPinWhileOthersRelease)
{
    setLogLevel(kLogSilent);
    for (int round = 0; round < 30; ++round) {
        Counts counts;
        const uint32_t handle = Create(counts);
        std::atomic<int> calls = 0;
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] {
                // Each pass takes a fresh pin and drops it at the end of the body. The loop ends
                // when a release makes the handle refuse, which is what lets the threads be
                // joined.
                while (const CHandlePin<Device> device{handle, DEVTYPE_IPC}) {
                    ++counts.inUse;
                    std::this_thread::yield();
                    EXPECT_EQ(device->state, 2);
                    --counts.inUse;
                    ++calls;
                }
            });
        }
        EXPECT_TRUE(WaitUntil([&] { return calls > 20; }));
        threads.emplace_back(Release, handle);
        Release(handle);
        // The release that loses the race may return early, so the counts are read only after all
        // threads are joined.
        threads.clear();
        EXPECT_EQ(counts.releases, 1);
        EXPECT_EQ(counts.deletions, 1);
    }
}

TEST(Handles, ShutdownKeepsEndingWaitsUntilEveryHandleIsReleased)
{
    CHandleManager::Init();
    EXPECT_EQ(CHandleManager::IsInit(), 1);
    Counts counts;
    const uint32_t handle = Create(counts);
    auto shutdown = std::async(std::launch::async, [&] {
        CHandleManager::ReleaseInstance();
        // Read right after ReleaseInstance returns, the tally shows whether it waited for the
        // deletion.
        return counts.deletions.load();
    });
    // Shutdown repeats cancel and notice while a handle is open, unlike a plain release, which
    // gives one notice.
    EXPECT_TRUE(WaitUntil([&] { return counts.notices >= 3; }));
    EXPECT_TRUE(CHandleManager::IsDeInit() && !CHandleManager::IsInit());
    Release(handle);
    EXPECT_EQ(shutdown.get(), 1);
}

// Encrypts a key as a device would, with the modulus as it goes on the wire.
TEST(Keys, ThreadsThatComeFirstTogetherShareOnePairOfEachKind)
{
    const auto exchange = [] {
        const auto encrypt = [](const CBigInt& modulus) { return CBigInt(0xABCDEF).RsaTrans(CBigInt(65537), modulus); };

        CBigInt modulus;
        // The sixteen 32-bit words come least significant first, so the loop starts at the top:
        // words 5 and 2 alone would give 2 * 2^32 + 5.
        for (int i = 15; i >= 0; --i)
            modulus = (modulus * CBigInt(1ULL << 32)).Add(CHandleManager::GetPubKeyValueFromRsa()[i]);
        std::string hex;
        encrypt(modulus).Put(hex, 16);
        EXPECT_EQ(CHandleManager::DecodeKeyFromRsa(hex.c_str()), "ABCDEF");

        std::string der(CEncrypt::kPublicKeySize, '\0');
        int size = 0;
        EXPECT_EQ(CHandleManager::GetPubKeyFromRsa(der.data(), &size), 0);
        modulus = CBigInt();
        for (const unsigned char byte : der.substr(5, 64))
            modulus = modulus.Mul(256).Add(byte);
        // GetValue yields the low bytes first while RsaDecode takes the high ones first, hence the
        // reversal. The three bytes come back behind 61 zeros, filling the 64-byte block in place.
        std::string block(reinterpret_cast<const char*>(encrypt(modulus).GetValue()), 64);
        std::ranges::reverse(block);
        EXPECT_EQ(CHandleManager::RsaDecode(block.data(), 64, block.data(), QIV_TRUE), 0);
        EXPECT_EQ(block, std::string(61, '\0') + "\xAB\xCD\xEF");
        return hex + der;
    };
    auto other = std::async(std::launch::async, exchange);
    const std::string own = exchange();
    EXPECT_EQ(own, other.get());
}

TEST(ConnectLevels, RankTheRoadsUntilChanged)
{
    std::array<uint32_t, 3> levels{};
    CHandleManager::getConnectLev(&levels[0], &levels[1], &levels[2]);
    EXPECT_EQ(levels, (std::array<uint32_t, 3>{1, 3, 2}));
    // The new ranks differ from the old in all three places, so an ignored one would show.
    CHandleManager::setConnectLev(3, 2, 1);
    CHandleManager::getConnectLev(&levels[0], &levels[1], &levels[2]);
    EXPECT_EQ(levels, (std::array<uint32_t, 3>{3, 2, 1}));
    // The ranking is the process's: the tests after this one find it as it was.
    CHandleManager::setConnectLev(1, 3, 2);
}

} // namespace
