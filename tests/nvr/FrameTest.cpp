// The frame format and the receiver, without a recorder.
#include "base/CQivLog.h"
#include "base/Text.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"
#include "support/Async.h"
#include "support/CWire.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace Qiv;
using namespace Qiv::Test;
using namespace QivSdk;
using namespace QivSdk::Protocol;
using namespace std::string_view_literals;

namespace {

// A frame that is not encrypted.
Bytes Frame(uint16_t type, uint8_t keyByte, ByteView payload, std::optional<uint32_t> claimedLength = {})
{
    CByteWriter frame;
    frame.U8(8).U8(keyByte).U16Le(type).U32Le(0).Append("QVNR").U32Le(claimedLength.value_or(payload.size()));
    return frame.Append(payload).Take();
}

TEST(NvrFrame, RequestsHaveTheirHeaders)
{
    const auto header = [](NVR::NVR_CONTROL_MSG_TYPE type, size_t payload) {
        const Bytes frame = NVR::MakeFrame(type, 0, Bytes(payload), {});
        return std::string(AsText(frame).substr(0, 16)) + std::to_string(frame.size());
    };
    EXPECT_EQ(header(NVR::CONTROL_MSG_HEARTBEAT, 0), "\x09\0\x14\x01\0\0\0\0QVNR\0\0\0\0"
                                                     "16"sv);
    EXPECT_EQ(header(NVR::CONTROL_MSG_CGI_LOGIN, 4), "\x09\0\x1E\x01\x0C\0\0\0QVNR\x04\0\0\0"
                                                     "32"sv);
    EXPECT_EQ(header(NVR::CONTROL_MSG_FILE_DATA, 1044), "\x09\0\x20\x01\x0C\x14\0\0QVNR\x14\x04\0\0"
                                                        "1072"sv);
}

TEST(NvrFrame, AMediaHeaderBecomesARecordInPlace)
{
    const std::pair<char, const char*> cases[] = {
        {'I', "0 14 1 0 720x480@25"}, {'P', "0 14 0 0 720x480@25"}, {'M', "0 15 1 0 720x480@25"},
        {'Z', "2 0 1 0 720x480@25"},  {'E', "0 14 0 0 720x480@25"}, {'A', "1 21 1 1 25x1@31458000"},
    };
    for (const auto& [tag, expected] : cases) {
        CByteWriter payload;
        payload.Zeros(6).U8(tag).U8(0xFE).Zeros(4).U32Le(1920).U64Le(0x1122334455667788).U64Le(0x0102030405060708);
        payload.U16Le(720).U16Le(480).U32Le(25).U32Le(77).U8(0).U32Le(4242).Zeros(3).Append(Bytes(1920, 'd'));
        Bytes frame = Frame(1286, 0, payload.View());

        const QIVDEC_DATA* r = NVR::ParseFrame(frame);
        ASSERT_EQ(static_cast<const void*>(r + 1), frame.data() + 68);
        EXPECT_EQ(
            Format("%u %u %d %d %ux%u@%u", r->kind, r->codec, r->isKey, r->isSplit, r->width, r->height, r->frameRate),
            expected);
        EXPECT_EQ(Format("%c %d %u %lx %lx %u %u", r->index, r->channel, r->length, r->pts, r->time, r->mediaWord,
                         r->sequence),
                  Format("%c -2 1920 1122334455667788 102030405060708 77 4242", tag));
    }
}

// A receiver whose parser notes the key bytes of replies, and the events of sockets.
class Receiver : public testing::Test, public CNvrProtocol {
protected:
    Receiver() : CNvrProtocol(usr, &Note, this) { setLogLevel(0); }

    static int Note(uint8_t keyByte, int, QIV_BOOL, ByteView, void* self)
    {
        static_cast<Receiver*>(self)->notes += Format("%d ", keyByte);
        return 0;
    }

    void onParseEMsg(I_Sock*, int event) override { notes += Format("%d ", event); }

    void Feed(ByteView bytes)
    {
        std::ranges::copy(bytes, info.pBuf.get() + info.dataLen);
        info.dataLen += bytes.size();
        manager.onParseData(*this, info);
    }

    int Connect(std::string host, uint16_t port, int64_t ticks = 3000)
    {
        manager.ClearAllHandle();
        socket.sock->CreateSocket();
        manager.AddTCPHandle(socket.sock.get(), 256);
        return manager.Connect(*this, host, port, ticks);
    }

    inline static CSharedUsrInfo usr;
    std::string notes;
    CTCPSkManager manager;
    tagSockDelegate socket{NVR::Role::Control, manager};
    tagSockInfo info{socket.sock.get(), 256, 0, std::make_unique<uint8_t[]>(256)};
};

TEST_F(Receiver, FindsTheFramesAmongAnything)
{
    CByteWriter stream;
    stream.Append("QVNR noise").Append(Frame(1316, 1, Bytes(8))).Append(Frame(1316, 2, Bytes(3)));
    Bytes notWholeBlocks = Frame(1316, 3, Bytes(8));
    notWholeBlocks[0] |= 1;
    stream.Append(notWholeBlocks).Append(Frame(1316, 4, Bytes(239)));
    for (const uint8_t byte : stream.View())
        Feed({&byte, 1});
    EXPECT_EQ(notes, "1 2 4 ");

    for (const uint32_t tooLong : {240U, 0xFFFFFFF0U, 0xFFFFFFFFU}) {
        Feed(Frame(1316, 5, Bytes(8), tooLong));
        EXPECT_EQ(info.dataLen, 0U);
        Feed(Frame(1316, 6, {}));
    }
    EXPECT_EQ(notes, "1 2 4 6 6 6 ");
}

TEST_F(Receiver, AConnectThatFailsOrHangsIsNeverASuccess)
{
    EXPECT_EQ(Connect("127.0.0.1", 1), _SOCKET_OK);
    EXPECT_EQ(Connect("224.0.0.1", 1), _SOCKET_OK) << "this one fails before a packet is sent";
    EXPECT_EQ(notes, "-249 -249 ");
    EXPECT_EQ(Connect("no..name", 1), _SOCKET_IPERROR);

    // A listener with a full backlog lets further attempts hang.
    const CWire listener = CWire::Listen(7000, 0);
    const CWire first = CWire::Connect(7000);
    ASSERT_TRUE(Qiv::Test::WaitUntil([&] { return listener.IsReadable(); }));
    EXPECT_EQ(Connect("127.0.0.1", 7000, 5), _SOCKET_TIMEOUT);

    auto hanging = Start([&] { return Connect("127.0.0.1", 7000); });
    EXPECT_TRUE(IsStalled(hanging));
    manager.UserQuit();
    EXPECT_EQ(hanging.get(), _SOCKET_USERQUIT);
    EXPECT_EQ(notes, "-249 -249 ");
}

} // namespace
