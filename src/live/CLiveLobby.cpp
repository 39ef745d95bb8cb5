/*
 * Keeps the waiting connections in one vector, oldest arrival first. A round is Watch, a poll by
 * the caller, then Serve, which pairs the poll entries with the guests by position. Ready guests
 * go through Read, which feeds the parser, and Answer, which replies or hands the connection on. A
 * false from either reaches Serve, which leaves that guest out of the next round.
 */
#include "live/CLiveLobby.h"

#include "base/Socket.h"
#include "live/Log.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <unordered_map>

namespace Qiv::Live {
namespace {

// A connection that is sent no stream and sends no whole request in this time is closed.
constexpr std::chrono::seconds kRequestTime{5};

constexpr size_t kReadSize = 4096;

} // namespace

void CLiveLobby::Admit(CFd connection, int port)
{
    const auto peer = Net::PeerEnd(connection.Get());
    std::string source = peer ? peer->address : "";
    if (m_guests.size() >= kRoom) {
        m_crowded.Note();
        m_guests.erase(Crowded(source));
    }
    // Looked up before the connection is moved: the list below is evaluated left to right.
    const auto local = Net::LocalEnd(connection.Get());
    m_guests.push_back({std::move(connection),
                        std::move(source),
                        {},
                        PlaylistsFor(local ? local->address : "", port),
                        After(kRequestTime)});
}

// Of the addresses that have the most connections here, a newcomer from `source` counted in, the connection that has
// waited longest.
std::vector<CLiveLobby::Guest>::iterator CLiveLobby::Crowded(const std::string& source)
{
    // The keys view the guests' own strings, so m_guests must not change while this map is in use.
    // With 16 guests each from A and B, a newcomer from B brings B to 17, and B loses one.
    std::unordered_map<std::string_view, size_t> connections{{source, 1}};
    size_t most = 1;
    for (const Guest& guest : m_guests)
        most = std::max(most, ++connections[guest.source]);
    auto crowded = m_guests.end();
    for (auto guest = m_guests.begin(); guest != m_guests.end(); ++guest) {
        // All deadlines are set the same time ahead, so the earliest marks the longest wait.
        if (connections[guest->source] == most && (crowded == m_guests.end() || guest->deadline < crowded->deadline))
            crowded = guest;
    }
    return crowded;
}

Deadline CLiveLobby::Watch(std::vector<pollfd>& fds) const
{
    Deadline next = std::min(m_crowded.Due(), m_timedOut.Due());
    for (const Guest& guest : m_guests) {
        fds.push_back({guest.connection.Get(), POLLIN, 0});
        next = std::min(next, guest.deadline);
    }
    return next;
}

void CLiveLobby::Serve(std::span<const pollfd> watched)
{
    std::vector<Guest> staying;
    staying.reserve(m_guests.size());
    const Deadline now = Clock::now();
    for (size_t i = 0; i < m_guests.size(); ++i) {
        Guest& guest = m_guests[i];
        if (i < watched.size() && watched[i].revents != 0 && !Read(guest))
            continue;
        // Bytes of an unfinished request do not move the deadline, but an answer given in Read
        // just now does.
        if (guest.deadline <= now) {
            m_timedOut.Note();
            continue;
        }
        staying.push_back(std::move(guest));
    }
    m_guests = std::move(staying);
    m_crowded.WriteIfDue();
    m_timedOut.WriteIfDue();
}

bool CLiveLobby::Read(Guest& guest)
{
    std::array<char, kReadSize> buffer;
    const size_t room = std::min(buffer.size(), guest.parser.Room());
    // Checked before recv, which returns 0 for an empty buffer just as it does when the peer has
    // closed.
    if (room == 0) {
        LIVE_LOG("a request has grown to 1 MiB without ending: the connection is closed");
        return false;
    }
    const ssize_t received = ::recv(guest.connection.Get(), buffer.data(), room, MSG_DONTWAIT);
    if (received < 0)
        return errno == EAGAIN || errno == EINTR;
    if (received == 0)
        return false;
    guest.parser.Append({buffer.data(), static_cast<size_t>(received)});
    while (auto request = guest.parser.NextRequest()) {
        if (!Answer(guest, std::move(*request)))
            return false;
    }
    return !guest.parser.Ended();
}

bool CLiveLobby::Answer(Guest& guest, Request request)
{
    const auto answer = AnswerTo(request, guest.playlists);
    if (answer.stream) {
        // This empties the guest, so the false below must stop Read before it uses the parser
        // again.
        m_takeStream(std::move(guest.connection), std::move(request), std::move(guest.parser));
        return false;
    }
    // A reply is short, and one that the connection cannot take at once is not waited for.
    const ssize_t sent =
        ::send(guest.connection.Get(), answer.reply.data(), answer.reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // Covers a failed send, -1, as well as a reply taken in part, after which another reply could
    // not follow.
    if (sent != static_cast<ssize_t>(answer.reply.size())) {
        LIVE_LOG("a reply was not taken at once: the connection is closed");
        return false;
    }
    guest.deadline = After(kRequestTime);
    return !answer.refused;
}

} // namespace Qiv::Live
