// Telling units apart, and what the server does with WebSocket frames. HTTP is in CWebParseHttp.cpp.
#include "websocket/CWebParse.h"

#include "base/HttpHead.h"
#include "platform/SystemLog.h"
#include "websocket/Frame.h"
#include "websocket/I_Sock.h"

#include <algorithm>
#include <array>
#include <utility>

using Qiv::Opcode;

namespace {
constexpr size_t kStatusSize = 2;
constexpr std::string_view kStatusProtocolError = "\x03\xea"; // 1002
constexpr std::string_view kStatusTooBig = "\x03\xf1";        // 1009

// Every method begins with a letter, and no legal frame does: a letter has a reserved bit set.
bool StartsRequest(char first)
{
    return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

void SendControl(I_Sock& connection, Opcode opcode, std::string_view payload)
{
    std::array<char, kFrameHeadRoom + Qiv::kMaxControlPayload> buffer{};
    const auto room = std::span(buffer).subspan(kFrameHeadRoom, payload.size());
    std::ranges::copy(payload, room.begin());
    const auto frame = Qiv::PrependFrameHeader(opcode, room);
    connection.SendTimeOut(frame.data(), std::ssize(frame), kSendTries);
}

void Close(I_Sock& connection, std::string_view status)
{
    SendControl(connection, Opcode::Close, status);
    connection.UsrQuit();
}

// The byte after the payload may be the next frame's first, so it is only borrowed for the terminator.
void Deliver(I_Sock& connection, std::span<char> payload, size_t wireLength, WebSvrCallback callback, void** context)
{
    char& next = *(payload.data() + payload.size());
    const char borrowed = std::exchange(next, '\0');
    if (callback)
        callback(WEBSVR_MESSAGE, &connection, payload.data(), static_cast<int>(wireLength), context);
    next = borrowed;
}

void OnDataFrame(I_Sock& connection, const Qiv::FrameHeader& header, std::span<char> payload, WebSvrCallback callback,
                 void** context)
{
    tagParseState& state = connection.GetParseState();
    const size_t wireLength = header.size + payload.size();
    const bool underWay = state.fragmentsWireLength > 0;
    if (underWay != (header.opcode == Opcode::Continuation))
        return Close(connection, kStatusProtocolError);
    if (header.final && !underWay)
        return Deliver(connection, payload, wireLength, callback, context);

    state.fragmentsWireLength += wireLength;
    if (state.fragmentsWireLength > CWebParse::kMaxUnitSize)
        return Close(connection, kStatusTooBig);
    state.fragments.append(payload.data(), payload.size());
    if (header.final) {
        std::string message = std::exchange(state.fragments, {});
        Deliver(connection, message, std::exchange(state.fragmentsWireLength, 0), callback, context);
    }
}
} // namespace

CWebParse::CWebParse()
{
    Qiv::SystemLog("construct this:%p", static_cast<void*>(this));
}

CWebParse::~CWebParse()
{
    Qiv::SystemLog("deconstruct this:%p", static_cast<void*>(this));
}

tagUnit CWebParse::onCheckData(std::span<const char> held, tagParseState& state)
{
    if (!held.empty() && StartsRequest(held[0])) {
        // Only the bytes that came since the last search are new, but the empty line may begin up to three before.
        constexpr std::string_view kEmptyLine = "\r\n\r\n";
        const size_t from = state.headScanned - std::min(state.headScanned, kEmptyLine.size() - 1);
        const std::string_view text(held.data(), held.size());
        if (const size_t at = text.find(kEmptyLine, from); at != std::string_view::npos) {
            state.headScanned = 0;
            // The bound holds also for a head that came in one piece.
            const size_t size = at + kEmptyLine.size();
            return size <= kMaxHeadSize ? tagUnit{tagUnit::RequestHead, size} : tagUnit{tagUnit::TooLarge};
        }
        state.headScanned = held.size();
        return {held.size() < kMaxHeadSize ? tagUnit::Incomplete : tagUnit::TooLarge};
    }

    const auto header = Qiv::ReadFrameHeader(held);
    if (!header)
        return {tagUnit::Incomplete};
    if (header->payloadSize > kMaxUnitSize - header->size)
        return {tagUnit::TooLarge};
    const size_t size = header->size + header->payloadSize;
    return size <= held.size() ? tagUnit{tagUnit::Frame, size} : tagUnit{tagUnit::Incomplete};
}

void CWebParse::onTooLarge(I_Sock& connection, std::span<const char> held)
{
    // A frame too large is simply cut off: a peer that sends one cannot be told anything it would read.
    if (!held.empty() && StartsRequest(held[0]))
        RefuseHead(connection, "431 Request Header Fields Too Large");
}

void CWebParse::onParseKey(I_Sock& connection, std::span<char> frame, WebSvrCallback callback, void** context)
{
    const auto header = Qiv::ReadFrameHeader(frame);
    if (!header || !header->IsLegal() || !connection.GetParseState().admitted)
        return Close(connection, kStatusProtocolError);

    const auto payload = Qiv::Unmask(*header, frame);
    const std::string_view text(payload.data(), payload.size());
    switch (header->opcode) {
    case Opcode::Close:
        return Close(connection, text.substr(0, text.size() < kStatusSize ? 0 : kStatusSize));
    case Opcode::Ping:
        return SendControl(connection, Opcode::Pong, text);
    case Opcode::Pong:
        return;
    default:
        return OnDataFrame(connection, *header, payload, callback, context);
    }
}

int CWebParse::DataNoComp(std::span<const char>, int&)
{
    return 0;
}
