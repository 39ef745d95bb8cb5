#pragma once

#include "base/CFd.h"
#include "base/Clock.h"
#include "live/CRequestParser.h"
#include "live/Log.h"
#include "live/Replies.h"

#include <poll.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Qiv::Live {

// The connections of the live port that are sent no stream. They hold no player's place: the lobby answers their
// requests on the thread that drives it and hands on each connection that asks for a stream. One that has sent no whole
// request within 5 s of its start or of its latest answer is closed. The lobby's room is shared by source address: when
// a new connection finds it full, the address with the most connections, the newcomer's counted in, loses the one that
// has waited longest, so that one address's flood closes its own connections first. Connections closed so are counted
// in the log, a line a second at most.
class CLiveLobby {
public:
    static constexpr size_t kRoom = 32;

    // Takes a connection that asks for a stream, with its request and what it has sent after that.
    using StreamTaker = std::function<void(CFd connection, Request request, CRequestParser parser)>;

    explicit CLiveLobby(StreamTaker takeStream) : m_takeStream(std::move(takeStream)) {}

    // `port` is the one that the playlists name.
    void Admit(CFd connection, int port);

    // Appends an entry for each connection to `fds`, and returns when the next one runs out of time.
    Deadline Watch(std::vector<pollfd>& fds) const;
    // Given the entries that Watch appended, after a poll: serves those that are ready, and closes those that are out
    // of time.
    void Serve(std::span<const pollfd> watched);

    void Clear() { m_guests.clear(); }

private:
    struct Guest {
        CFd connection;
        std::string source; // the peer's address
        CRequestParser parser;
        Playlists playlists;
        Deadline deadline;
    };

    // The guest to close for a newcomer from `source`.
    std::vector<Guest>::iterator Crowded(const std::string& source);
    // False when the guest is to leave the lobby.
    bool Read(Guest& guest);
    bool Answer(Guest& guest, Request request);

    StreamTaker m_takeStream;
    std::vector<Guest> m_guests;
    CCountedLine m_crowded{
        "the lobby is full: the connection that waited longest of the address with the most is closed"};
    CCountedLine m_timedOut{"no request within 5s: the connection is closed"};
};

} // namespace Qiv::Live
