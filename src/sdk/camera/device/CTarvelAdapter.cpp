#include "sdk/camera/device/CTarvelAdapter.h"

#include "base/CTick.h"
#include "base/SdkText.h"
#include "base/Text.h"

#include <algorithm>

namespace QivSdk {
namespace {

constexpr int kRestoreTicks = 5000;
constexpr std::chrono::milliseconds kFirstPause{500};
constexpr std::chrono::milliseconds kLongestPause{8000};
// A session lost sooner than this after its login did not hold: the next login waits, as after a failed one.
constexpr std::chrono::milliseconds kHeldSession = kLongestPause;

int TicksUntil(Qiv::Deadline deadline)
{
    return static_cast<int>(std::max<int64_t>(std::chrono::ceil<Ticks>(deadline - Qiv::Clock::now()).count(), 0));
}

} // namespace

// The right to log in or out. It is taken and given back under the adapter's lock, which is free in between.
class CTarvelAdapter::CTurn {
public:
    CTurn(CTarvelAdapter& adapter, std::unique_lock<std::mutex>& lock) : m_adapter(adapter), m_lock(lock)
    {
        m_adapter.m_bBusy = true;
        m_lock.unlock();
    }

    ~CTurn()
    {
        m_lock.lock();
        m_adapter.m_bBusy = false;
        m_adapter.m_changed.NotifyAll();
    }

private:
    CTarvelAdapter& m_adapter;
    std::unique_lock<std::mutex>& m_lock;
};

int CTarvelAdapter::Login(int* usrRight, int timeout)
{
    const Qiv::Deadline deadline = Qiv::After(Ticks(timeout));
    const std::stop_token cancel = m_commands.CancelToken();

    std::unique_lock lock(m_mutex);
    const bool hasWaited = m_bBusy;
    if (!m_changed.Wait(lock, cancel, deadline, [this] { return !m_bBusy; }))
        return cancel.stop_requested() ? QIVCMDRET_CANCELLED : QIVCMDRET_NOT_SENT;
    if (const auto outcome = OutcomeSoFar(hasWaited, usrRight))
        return *outcome;

    int result = QIVCMDRET_OK;
    {
        const CTurn turn(*this, lock);
        if (m_commands.GetHandleState(kDispatcherSdk, nullptr) == QIVSTATE_CONNECTING)
            m_commands.Logout(); // what is left of a lost session
        result = m_commands.Login(usrRight, TicksUntil(deadline), cancel);
    }
    if (result == QIVCMDRET_DEV_REFUSED_2)
        m_bWanted = false;
    if (result != QIVCMDRET_OK)
        return result;

    m_bWanted = true;
    m_bUntilAnswered = false;
    m_givenUp.reset();
    m_loginTimeout = timeout;
    m_upAt = Qiv::Clock::now();
    m_pause = kFirstPause;
    lock.unlock();
    Restore(std::min(timeout, kRestoreTicks));
    return QIVCMDRET_OK;
}

// The result for a login that need not be made.
std::optional<int> CTarvelAdapter::OutcomeSoFar(bool hasWaited, int* usrRight)
{
    int right = 0;
    const QIVHANDLE_STATE state = m_commands.GetHandleState(kDispatcherApp, &right);
    const int result = state == QIVSTATE_WRONG_CREDENTIALS ? QIVCMDRET_DEV_REFUSED_2
                       : state == QIVSTATE_TOO_MANY_USERS  ? QIVCMDRET_DEV_REFUSED_3
                       : state == QIVSTATE_REFUSED         ? QIVCMDRET_DEV_REFUSED_11
                                                           : QIVCMDRET_OK;
    if (state != QIVSTATE_ONLINE && (result == QIVCMDRET_OK || !hasWaited))
        return std::nullopt;
    if (usrRight)
        *usrRight = right;
    return result;
}

void CTarvelAdapter::Logout()
{
    std::unique_lock lock(m_mutex);
    m_commands.CancelAllNetCmd();
    m_bWanted = false;
    m_changed.Wait(lock, {}, Qiv::kNever, [this] { return !m_bBusy; });
    m_bWanted = false; // the login that was running may have succeeded
    m_bUntilAnswered = false;
    m_givenUp.reset();

    const CTurn turn(*this, lock);
    m_commands.Logout();
}

int CTarvelAdapter::SetWifiSetting(int timeout, const WifiSetting* setting)
{
    const int result = m_commands.SetWifiSettingNew(timeout, setting);
    if (result != QIVCMDRET_NO_PERMITTION)
        return result;
    // A camera that knows only the older command would misread such a key, and drop off the network.
    if (CheckSpecialSymbol(setting->psk, Qiv::FieldText(setting->psk).size()) != 0)
        return QIVCMDRET_FAILED;
    return m_commands.SetWifiSetting(timeout, setting);
}

void CTarvelAdapter::WantSession(int timeout)
{
    std::lock_guard lock(m_mutex);
    m_bWanted = m_bUntilAnswered = true;
    m_givenUp.reset();
    m_loginTimeout = timeout;
}

std::optional<int> CTarvelAdapter::GivenUp()
{
    std::lock_guard lock(m_mutex);
    return m_givenUp;
}

void CTarvelAdapter::LogInAgain(const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    const auto isSettled = [this] { return !m_bBusy && (!m_bWanted || IsOnline()); };
    const auto pause = [&] {
        const bool settled = m_changed.Wait(lock, stop, Qiv::After(m_pause), isSettled);
        m_pause = std::min<Qiv::Clock::duration>(2 * m_pause, kLongestPause);
        return settled;
    };
    // A camera that takes each login and drops it at once is tried no more often than one that refuses.
    const bool held = !m_upAt || Qiv::Clock::now() - *m_upAt >= kHeldSession;
    if (held)
        m_pause = kFirstPause;
    else if (pause())
        return;

    for (;;) {
        m_changed.Wait(lock, stop, Qiv::kNever, [this] { return !m_bBusy; });
        const std::stop_token cancel = m_commands.CancelToken();
        if (stop.stop_requested() || cancel.stop_requested() || isSettled())
            return;

        const int timeout = m_loginTimeout;
        int result = QIVCMDRET_OK;
        bool answered = false;
        {
            const CTurn turn(*this, lock);
            m_commands.PeekEndEvent({RECONNECT_EVENT});
            m_commands.Logout();
            result = m_commands.Login(nullptr, timeout, cancel);
            answered = m_commands.WasAnswered();
        }
        if (result == QIVCMDRET_DEV_REFUSED_2 && !m_commands.HasFallenBack())
            m_bWanted = false;
        // After a first login that nothing answered, a host that answers is taken as that login would have taken it.
        if (m_bUntilAnswered && result != QIVCMDRET_OK && answered && !cancel.stop_requested()) {
            m_bWanted = m_bUntilAnswered = false;
            m_givenUp = result;
        }
        if (result == QIVCMDRET_OK) {
            m_bUntilAnswered = false;
            m_upAt = Qiv::Clock::now();
        }
        if (!cancel.stop_requested())
            m_commands.PostEvent({RECONNECT_EVENT});
        if (result == QIVCMDRET_OK)
            break;
        if (pause())
            return;
    }
    lock.unlock();
    RestoreStreams();
}

void CTarvelAdapter::RestoreStreams()
{
    Restore(kRestoreTicks);
}

// A playback shares the open flags of the live streams, but must not come back as one of them.
void CTarvelAdapter::Restore(int timeoutEach)
{
    if (!m_bPlayback)
        m_commands.ReopenStreams(timeoutEach);
    std::lock_guard lock(m_mutex);
    ++m_connections;
    m_changed.NotifyAll();
}

int CTarvelAdapter::RetryWhileDown(int timeout, const std::function<int(int)>& open)
{
    const Qiv::Deadline deadline = Qiv::After(Ticks(timeout));
    const std::stop_token cancel = m_commands.CancelToken();
    std::unique_lock lock(m_mutex);
    for (;;) {
        const uint64_t tried = m_connections;
        lock.unlock();
        const int result = open(TicksUntil(deadline));
        if (result != QIVCMDRET_SEND_FAILED && result != QIVCMDRET_CANCELLED)
            return result;
        lock.lock();
        if (!m_changed.Wait(lock, cancel, deadline, [&] { return m_connections != tried; }))
            return cancel.stop_requested() ? QIVCMDRET_CANCELLED : result;
    }
}

int CTarvelAdapter::OpenVideo(QIVSTREAM_TYPE stream, int timeout)
{
    if (m_bPlayback)
        ClosePBVideo(timeout);
    return RetryWhileDown(timeout, [&](int ticksLeft) { return m_commands.OpenVideo(stream, nullptr, ticksLeft); });
}

int CTarvelAdapter::OpenPBVideo(int pathKind, const char* fileName, int* seconds, int timeout)
{
    const int result = RetryWhileDown(
        timeout, [&](int ticksLeft) { return m_commands.OpenPBVideo(pathKind, fileName, seconds, ticksLeft); });
    if (result == QIVCMDRET_OK)
        m_bPlayback = true;
    return result;
}

int CTarvelAdapter::ClosePBVideo(int timeout)
{
    const int result = m_commands.ClosePBVideo(timeout);
    m_bPlayback = false;
    return result;
}

} // namespace QivSdk
