#include "Player.h"

#include "base/CByteReader.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <stdexcept>

namespace Qiv::Test {
namespace {

constexpr size_t kTagHeaderSize = 11;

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

CPlayer::CPlayer(int port, const char* host, int receiveBuffer)
    : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    const timeval patience{kPatience.count(), 0};
    ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (receiveBuffer > 0)
        ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    const sockaddr_in address{.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {::inet_addr(host)}};
    Require(::connect(m_socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "refused");
}

void CPlayer::Send(std::string_view text)
{
    Require(::send(m_socket.Get(), text.data(), text.size(), MSG_NOSIGNAL) == std::ssize(text), "cannot send");
}

Bytes CPlayer::Play(const std::string& path)
{
    Get(path);
    Require(ReadReply() == "HTTP/1.1 200  OK\r\nServer:Apache\r\nAccess-Control-Allow-Origin: *\r\nAccept-Ranges: "
                           "bytes\r\nContent-Type: application/octet-stream\r\n\r\n",
            "not the stream's reply");
    return Read(13);
}

Bytes CPlayer::Read(size_t count)
{
    Bytes bytes(count);
    for (size_t done = 0; done < count;) {
        const ssize_t received = ::recv(m_socket.Get(), &bytes[done], count - done, 0);
        Require(received > 0, "the connection ended or fell silent");
        done += received;
    }
    return bytes;
}

std::string CPlayer::ReadReply()
{
    std::string reply;
    while (!reply.ends_with("\r\n\r\n"))
        reply += AsText(Read(1));
    const std::string_view field = "Content-Length: ";
    if (const size_t at = reply.find(field); at != std::string::npos)
        reply += AsText(Read(std::stoul(reply.substr(at + field.size()))));
    return reply;
}

Tag CPlayer::ReadTag()
{
    Bytes bytes = Read(kTagHeaderSize);
    const Bytes rest = Read((bytes[1] << 16 | bytes[2] << 8 | bytes[3]) + 4);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return Tag::Parse(bytes);
}

size_t CPlayer::ReadToEnd()
{
    Bytes buffer(65536);
    for (size_t total = 0;;) {
        const ssize_t received = ::recv(m_socket.Get(), buffer.data(), buffer.size(), 0);
        Require(received >= 0 || errno == ECONNRESET, "the connection stays open");
        if (received <= 0)
            return total;
        total += received;
    }
}

void CPlayer::Reset()
{
    const linger abort{1, 0};
    ::setsockopt(m_socket.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    m_socket.Reset();
}

} // namespace Qiv::Test
