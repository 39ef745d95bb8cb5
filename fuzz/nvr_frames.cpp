// A recorder's bytes: through the receiver, the message handlers and the events, and as a relay channel's.
#include "base/CQivLog.h"
#include "sdk/nvr/commands/CNvrEvents.h"
#include "sdk/nvr/device/CPlaybackClock.h"
#include "sdk/nvr/device/CRecordBuffer.h"
#include "sdk/nvr/protocol/CNvrProtocol.h"
#include "sdk/nvr/proxy/RelayFrame.h"

#include <algorithm>

using namespace QivSdk;
using namespace QivSdk::Protocol;

namespace {

// Longer inputs are cut to this.
constexpr size_t kBufferSize = 60000;

// The protocol's callback. events is the pointer given to its constructor; messages that are no
// events are dropped.
int Post(uint8_t, int kind, QIV_BOOL isEvent, Qiv::ByteView data, void* events)
{
    if (isEvent)
        static_cast<CNvrEvents*>(events)->Post(kind, data);
    return 0;
}

// What an input leaves in them is cleared before the next, so they are made once: the relay's buffer alone is 256 KiB.
struct Reused {
    // Declared before the socket, which is constructed with a reference to it.
    CTCPSkManager manager;
    tagSockDelegate socket{NVR::Role::Live, manager};
    CRelayAssembler assembler;
};

void ParseAsRecorder(Reused& reused, Qiv::ByteView input)
{
    CSharedUsrInfo usr;
    // Declared before the protocol, which holds its address, so that it is destroyed later.
    CNvrEvents events;
    CNvrProtocol protocol(usr, &Post, &events);
    protocol.setMeidaPbCallFun({.live = [](QIVDEC_DATA* record, int, void*) {
        // Copying touches every byte that the record claims to have, so a wrong length shows up as
        // a bad read.
        const Qiv::Bytes copy = Qiv::ToBytes(WholeRecord(*record));
        if (IsNvrChannel(record->channel))
            CPlaybackClock().RewriteVideo(*record);
    }});

    tagSockDelegate& socket = reused.socket;
    // Puts the reused socket back to its starting state. Otherwise the key and the times of one
    // input would affect the next, and a failure could not be repeated from its input alone.
    socket.state = SOCKETCNTST_NONE;
    socket.key = {};
    socket.nextAttempt = socket.handshakeLimit = {};
    // The block is exactly as long as the input, though the info names kBufferSize, so that
    // reading past the received bytes is seen.
    tagSockInfo info{socket.sock.get(), kBufferSize, input.size(), std::make_unique<uint8_t[]>(input.size())};
    std::ranges::copy(input, info.pBuf.get());
    reused.manager.onParseData(protocol, info);
    // Taking an event is what builds it from the posted data, so the queue is emptied for that
    // alone.
    for (QIVNVR_EvetData event; events.Take(protocol, event);) {
    }
}

void ParseAsRelay(Reused& reused, Qiv::ByteView input)
{
    CRelayAssembler& assembler = reused.assembler;
    assembler.Clear();
    // Two halves, 3 and 4 bytes for an input of 7, make a frame arrive in parts. The copy does not
    // check the room; it relies on both halves together being at most kBufferSize.
    for (const Qiv::ByteView half : {input.first(input.size() / 2), input.subspan(input.size() / 2)}) {
        std::ranges::copy(half, assembler.Room().begin());
        assembler.Commit(half.size());
        while (const auto frame = assembler.Next())
            Qiv::ToBytes(frame->payload);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setLogLevel(kLogSilent);
    static Reused reused;
    const Qiv::ByteView input(data, std::min(size, kBufferSize));
    ParseAsRecorder(reused, input);
    ParseAsRelay(reused, input);
    return 0;
}
