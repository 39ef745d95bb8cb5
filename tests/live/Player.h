// A player for the tests. It reads HTTP and FLV by itself, and is strict where FFmpeg forgives.
#pragma once

#include "base/Bytes.h"
#include "support/CWire.h"

#include <string>

namespace Qiv::Test {

struct Tag {
    static constexpr int kAudio = 8;
    static constexpr int kVideo = 9;

    // Both throw when a size does not add up.
    static Tag Parse(ByteView bytes);
    std::vector<Bytes> Units() const;

    bool IsSequenceHeader() const { return data.at(1) == 0; }

    int type = 0;
    uint32_t time = 0;
    Bytes data;
};

// Failures throw, and so does a wait of kPatience.
class CPlayer {
public:
    // A `receiveBuffer` above 0 limits how much the player's side takes without being read.
    explicit CPlayer(int port, const char* host = "127.0.0.1", int receiveBuffer = 0)
        : m_wire(CWire::Connect(port, host, receiveBuffer))
    {}

    void Send(std::string_view text);
    void Get(const std::string& path) { Send("GET " + path + " HTTP/1.1\r\nHost: camera\r\n\r\n"); }
    // Asks for a stream and returns its FLV header.
    Bytes Play(const std::string& path);
    // The same while a stream plays: the tags that come before the reply are passed over.
    Bytes PlayAgain(const std::string& path);
    // The port of this end, which is the server's peer.
    uint16_t Port() const;

    Bytes Read(size_t count);
    // The head, and as much body as it announces.
    std::string ReadReply();
    Tag ReadTag();
    // Reads until the server ends the connection, and returns the number of bytes.
    size_t ReadToEnd() { return m_wire.Read().size(); }

    // What has come for this player and waits to be read.
    size_t Unread() const;

    // Acknowledges what it has read at once, rather than after the system's usual short delay: the server sees it
    // taken before the test's clock moves on.
    void Acknowledge();

    // Vanishes with a reset.
    void Reset() { m_wire.Abort(); }

private:
    CWire m_wire;
};

// Whether a player that asks for `path` on `port` is given a place, rather than closed at once.
bool GetsAPlace(int port, const std::string& path);

} // namespace Qiv::Test
