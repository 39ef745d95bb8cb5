// A camera's connection: bytes in arbitrary pieces, to frames, to records and events.
#include "base/CQivLog.h"
#include "sdk/camera/commands/EventRecords.h"
#include "sdk/camera/protocol/CFrameAssembler.h"
#include "sdk/camera/protocol/Payloads.h"

#include <algorithm>

using namespace QivSdk;
using namespace QivSdk::Protocol;

namespace {

void Read(const Frame& frame, CCameraState& state)
{
    FindPictureLink(FindCgiResult(frame.payload));
    for (auto record = ParseMediaFrame(frame.command, frame.payload); record && !record->data.empty();)
        TakeAudioBlock(*record);

    QIVEVET_DATA event;
    if (state.Store(frame.command, frame.payload))
        FillEvent(EventOf(frame.command).value_or(CONNECT_ERR_EVENT), state.Snapshot(), {}, event);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setLogLevel(kLogSilent);
    CFrameAssembler assembler;
    CCameraState state;
    Qiv::CByteReader input({data, size});
    const size_t step = input.U8() * size_t{16} + 1;
    while (input.Remaining() > 0) {
        const auto space = assembler.Space();
        const auto piece = input.Take(std::min({step, space.size(), input.Remaining()}));
        std::ranges::copy(piece, space.begin());
        assembler.Commit(piece.size());
        while (const auto frame = assembler.Next()) {
            // A copy of its own size, so that the sanitizer sees a read past the payload.
            Qiv::Bytes payload = Qiv::ToBytes(frame->payload);
            Read({frame->command, payload}, state);
        }
    }
    return 0;
}
