#pragma once

#include "sdk/camera/commands/CApiImplTarvel.h"

namespace QivSdk {

// Keeps a camera's session as the application wants it. The application and the device's state thread both log in and
// out; here they take turns, and an open waits out a reconnect. Every other command goes straight to Commands().
class CTarvelAdapter {
public:
    CApiImplTarvel& Commands() { return m_commands; }

    // ---- For the application

    // A login that finds another one running shares its outcome.
    int Login(int* usrRight, int timeout);
    void Logout();

    // These keep trying while the session is down, until their time is up.
    int OpenVideo(QIVSTREAM_TYPE stream, int timeout);
    int OpenPBVideo(int pathKind, const char* fileName, int* seconds, int timeout);

    int ClosePBVideo(int timeout);
    bool IsPlayback() const { return m_bPlayback; }

    // Tries the newer of the camera's two commands first.
    int SetWifiSetting(int timeout, const WifiSetting* setting);

    // ---- For the state thread

    // After a login that nothing answered: takes the session as wanted, so that LogInAgain goes on until it is up. Its
    // tries end, as that first login would have, at the first host that answers and does not take the login.
    void WantSession(int timeout);
    // The result of the try that so ended them; nothing while they go on, or after a login or logout of the
    // application's.
    std::optional<int> GivenUp();
    // Unless the session is up: logs in until it is, the credentials are refused, or the application has logged out.
    // A session that was lost soon after it came up counts as a failed try: the next one waits its pause.
    void LogInAgain(const std::stop_token& stop);
    // Reopens the streams on a new media connection.
    void RestoreStreams();

private:
    class CTurn;

    bool IsOnline() { return m_commands.GetHandleState(kDispatcherSdk, nullptr) == QIVSTATE_ONLINE; }
    std::optional<int> OutcomeSoFar(bool hasWaited, int* usrRight);
    void Restore(int timeoutEach);
    int RetryWhileDown(int timeout, const std::function<int(int ticksLeft)>& open);

    CApiImplTarvel m_commands;
    std::atomic<bool> m_bPlayback = false;

    std::mutex m_mutex;
    Qiv::CCondition m_changed;
    bool m_bBusy = false;       // a login or a logout runs
    bool m_bWanted = false;     // the application has logged in, and not out
    int m_loginTimeout = 0;     // what it gave that login
    uint64_t m_connections = 0; // media connections that have come up

    bool m_bUntilAnswered = false;       // WantSession's tries, until a host answers
    std::optional<int> m_givenUp;        // the result of the try at which they ended
    std::optional<Qiv::Deadline> m_upAt; // when the latest session came up
    Qiv::Clock::duration m_pause{};      // before the next try of a run of failed ones
};

} // namespace QivSdk
