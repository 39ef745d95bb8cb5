#include "Player.h"

#include "base/CByteReader.h"
#include "base/Socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <stdexcept>

namespace Qiv::Test {
namespace {

constexpr size_t kTagHeaderSize = 11;
constexpr std::string_view kStreamReply = "HTTP/1.1 200  OK\r\nServer:Apache\r\nAccess-Control-Allow-Origin: *\r\n"
                                          "Accept-Ranges: bytes\r\nContent-Type: application/octet-stream\r\n\r\n";

void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(what);
}

} // namespace

Tag Tag::Parse(ByteView bytes)
{
    CByteReader reader(bytes);
    Tag tag;
    tag.type = reader.U8();
    const uint32_t size = reader.U24Be();
    tag.time = reader.U24Be();
    tag.time |= uint32_t{reader.U8()} << 24;
    Require(reader.U24Be() == 0, "the stream id is not 0");
    tag.data = ToBytes(reader.Take(size));
    Require(reader.U32Be() == kTagHeaderSize + size && reader.Remaining() == 0, "the tag's sizes disagree");
    return tag;
}

std::vector<Bytes> Tag::Units() const
{
    CByteReader reader(data);
    reader.Skip(1);
    Require(type == kVideo && reader.U32Be() == 0x01000000, "not a picture tag");
    std::vector<Bytes> units;
    while (reader.Remaining() > 0)
        units.push_back(ToBytes(reader.Take(reader.U32Be())));
    Require(reader.Ok(), "a unit runs past its tag");
    return units;
}

void CPlayer::Send(std::string_view text)
{
    Require(m_wire.Send(text), "cannot send");
}

Bytes CPlayer::Play(const std::string& path)
{
    Get(path);
    Require(ReadReply() == kStreamReply, "not the stream's reply");
    return Read(13);
}

Bytes CPlayer::PlayAgain(const std::string& path)
{
    Get(path);
    for (Bytes first = Read(1); first[0] != kStreamReply[0]; first = Read(1)) {
        const Bytes header = Read(kTagHeaderSize - 1);
        Read((header[0] << 16 | header[1] << 8 | header[2]) + 4);
    }
    Require(kStreamReply.substr(1) == m_wire.ReadThrough("\r\n\r\n"), "not the stream's reply");
    return Read(13);
}

uint16_t CPlayer::Port() const
{
    return Net::LocalEnd(m_wire.Fd()).value().port;
}

void CPlayer::Acknowledge()
{
    Net::Enable(m_wire.Fd(), IPPROTO_TCP, TCP_QUICKACK);
}

size_t CPlayer::Unread() const
{
    int count = 0;
    Require(::ioctl(m_wire.Fd(), FIONREAD, &count) == 0, "cannot count what waits");
    return static_cast<size_t>(count);
}

Bytes CPlayer::Read(size_t count)
{
    const std::string bytes = m_wire.Read(count);
    Require(bytes.size() == count, "the connection ended");
    return ToBytes(AsBytes(bytes));
}

std::string CPlayer::ReadReply()
{
    std::string reply = m_wire.ReadThrough("\r\n\r\n");
    Require(reply.ends_with("\r\n\r\n"), "the connection ended");
    const std::string_view field = "Content-Length: ";
    if (const size_t at = reply.find(field); at != std::string::npos)
        reply += AsText(Read(std::stoul(reply.substr(at + field.size()))));
    return reply;
}

Tag CPlayer::ReadTag()
{
    const Bytes header = Read(kTagHeaderSize);
    std::string bytes = m_wire.Read((header[1] << 16 | header[2] << 8 | header[3]) + 4);
    return Tag::Parse(AsBytes(bytes.insert(0, AsText(header))));
}

bool GetsAPlace(int port, const std::string& path)
try {
    CPlayer player(port);
    player.Play(path);
    return true;
} catch (const std::runtime_error&) {
    return false;
}

} // namespace Qiv::Test
