#pragma once

#include "base/CCondition.h"
#include "base/Text.h"
#include "p2p/p2p.h"
#include "qiv/camera.h"
#include "sdk/camera/protocol/CRepeatGuard.h"

#include <source_location>
#include <string>

namespace QivSdk::Protocol {

// The road to one device over the P2P transport, for cameras and recorders alike: a dispatch query, a transport, a
// connection, and a port on kHost that leads to the device's port 50000. When the connection is lost the port and its
// clients close, and the owner opens the tunnel again.
class CVxTunnel {
public:
    static constexpr const char* kHost = "127.0.0.1";

    // Whether a whole UID has this road's marker, which differs between kinds of device, as its 22nd character.
    static bool IsMarked(std::string_view uid, char marker);

    // The 23rd character of a whole UID, by which the dispatch servers are chosen; '\0' when there is none.
    static char AreaOf(std::string_view uid);

    // The owner says at which level the set-up's failures are written. `onLost` runs on the transport's thread when the
    // connection is lost, while the port is still held.
    explicit CVxTunnel(int failureLevel, std::function<void()> onLost = nullptr)
        : m_failureLevel(failureLevel), m_onLost(std::move(onLost))
    {}
    ~CVxTunnel() { Close(); }

    // Ends what an earlier call left, and builds all anew. Returns the local port, or nothing after a failure, which is
    // logged. It takes up to 43 s; a stop ends it at once. `uid` is the device's name at the servers.
    std::optional<uint16_t> Open(const std::string& uid, const std::string& dispatchServers,
                                 const std::stop_token& stop);

    // Not while Open runs.
    void Close();

    bool IsConnected() const { return m_bConnected; }

    // Writes a line of the set-up. A set-up that fails is run again at once, so the lines go through a CRepeatGuard.
    // From any thread.
    void Say(int level, const std::source_location& where, const std::string& text) const
    {
        m_lines.Say(level, where, text);
    }

    // From any thread: fills in the last connection's figures, and hands over the error codes gathered since the last
    // call. `connectKind` and `natType` are left at 0.
    _INFO_4_APP_ TakeInfo();

private:
    // Disconnected and DispatchFailed double as error codes.
    enum class State : int {
        Nothing = -1280,
        TransportFailed = -1279,
        TransportReady = -1278,
        Connected = -1277,
        ConnectFailed = -1276,
        Disconnected = -1275,
        Dispatched = -1274,
        DispatchFailed = -1273,
    };

    bool Dispatch(const std::string& uid, const std::string& servers, const std::stop_token& stop);
    bool CreateTransport(const std::stop_token& stop);
    bool Connect(const std::string& uid, const std::stop_token& stop);
    std::optional<uint16_t> Listen();

    State Await(std::initializer_list<State> wanted, std::chrono::seconds limit, const std::stop_token& stop);
    void SetState(State state);
    void RecordErrorCode(int code);

    static void ds_callback(p2p_dispatch_requester*, int status, void* self, char* server, uint16_t port,
                            unsigned value);
    static void on_create_complete(p2p_transport*, int status, void* self);
    static void on_disconnect_server(p2p_transport*, int status, void* self);
    static void on_connect_complete(p2p_transport* transport, int connId, int status, void* self, void*);
    static void on_connection_disconnect(p2p_transport*, int connId, void* self, void*);
    void KeepFigures(const p2p_conn_info& info);

    const int m_failureLevel;
    const std::function<void()> m_onLost;
    std::atomic<bool> m_bConnected = false;

    // Open's and Close's own. The dispatch callback writes the first two while Open waits for it.
    std::string m_server;
    uint16_t m_serverPort = 0;
    p2p_transport* m_pTransport = nullptr;
    int m_iConnId = -1;

    mutable CRepeatGuard m_lines;

    std::mutex m_mutex;
    Qiv::CCondition m_changed;
    State m_iP2PState = State::Nothing;
    decltype(_INFO_4_APP_::errorCodes) m_iErrorCode{};
    _INFO_4_APP_ m_info{
        .p2pMode = -1, .connectBegin = -1, .connectDone = -1, .localAddrType = -1, .remoteAddrType = -1};
};

} // namespace QivSdk::Protocol

// A line of a tunnel's set-up, through its repeat filter.
#define VX_LOG(tunnel, level, ...) (tunnel).Say(level, std::source_location::current(), Qiv::Format(__VA_ARGS__))
