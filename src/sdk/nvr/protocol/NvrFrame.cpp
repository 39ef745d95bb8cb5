#include "sdk/nvr/protocol/NvrFrame.h"

#include "base/CByteReader.h"
#include "sdk/crypto/CAes.h"
#include "sdk/nvr/NvrTypes.h"

#include <algorithm>
#include <new>

namespace QivSdk::Protocol::NVR {
namespace {

constexpr std::string_view kFrameMagic = "QVNR";
constexpr uint8_t kEncryptionFlag = 1;
constexpr uint8_t kOwnVersion = 4;
constexpr uint8_t kFileDataSubHeader = 20;
constexpr size_t kMediaHeaderSize = 52;
constexpr uint32_t kLongAudioBlock = 1920;

constexpr std::pair<Role, const char*> kMagics[] = {
    {Role::Control, "SVRPUSH__CTRL"},  {Role::Live, "SVRPUSH_MEIDA"}, {Role::Playback, "SVRPUSH_PBACK"},
    {Role::Download, "SVRPUSH__DOWN"}, {Role::Cgi, "SVRPUSH___CGI"},
};

// The encryption flag is set in every frame, so the type decides.
constexpr uint16_t kClearFromRecorder[] = {
    CONTROL_MSG_VIDEO_FRAME,    1287, CONTROL_MSG_PB_VIDEO_FRAME, 1300, CONTROL_MSG_RSA_KEY_RESP,
    CONTROL_MSG_DOWNLOAD_FRAME,
};

// Everything in a record's header that follows from the frame's tag.
void Classify(QIVDEC_DATA& record)
{
    const uint32_t tag = record.index;
    record.kind = QIVMEDIA_VIDEO;
    record.codec = tag == kTagJpeg ? QIVCODEC_MJPEG : QIVCODEC_H264;
    record.isKey = tag == kTagKeyPicture || tag == kTagJpeg || tag == kTagAudio || tag == kTagSideData;
    if (tag == kTagSideData) {
        record.kind = QIVMEDIA_OTHER;
        record.codec = QIVCODEC_NONE;
    } else if (tag == kTagAudio) {
        record.kind = QIVMEDIA_AUDIO;
        record.codec = QIVCODEC_PCM;
        record.isSplit = record.length >= kLongAudioBlock;
    }
}

QIVDEC_DATA ReadMediaHeader(Qiv::CByteReader& reader)
{
    QIVDEC_DATA record{};
    reader.Skip(6);
    record.index = static_cast<uint32_t>(static_cast<int8_t>(reader.U8()));
    record.channel = static_cast<int8_t>(reader.U8());
    reader.Skip(4);
    record.length = reader.U32Le();
    record.pts = reader.U64Le();
    record.time = reader.U64Le();
    if (record.index == kTagAudio) {
        record.frameRate = reader.U32Le();
        record.width = reader.U32Le();
        record.height = 1;
    } else {
        record.width = static_cast<uint32_t>(reader.I16Le());
        record.height = static_cast<uint32_t>(reader.I16Le());
        record.frameRate = reader.U32Le();
    }
    record.mediaWord = reader.U32Le();
    reader.Skip(1);
    record.sequence = reader.U32Le();
    reader.Seek(kMediaHeaderSize);
    Classify(record);
    return record;
}

} // namespace

const char* MagicOf(Role role)
{
    return std::ranges::find(kMagics, role, &std::pair<Role, const char*>::first)->second;
}

std::optional<Role> RoleOf(std::string_view magic)
{
    for (const auto& [role, text] : kMagics) {
        if (magic == text)
            return role;
    }
    return std::nullopt;
}

std::optional<ControlMsgHead> ControlMsgHead::Parse(Qiv::ByteView bytes)
{
    Qiv::CByteReader reader(bytes);
    ControlMsgHead head{};
    head.flags = reader.U8();
    head.keyByte = reader.U8();
    head.type = reader.U16Le();
    const uint32_t lengths = reader.U32Le();
    head.padCount = static_cast<uint8_t>(lengths);
    head.subHeaderLength = lengths >> 8;
    const std::string_view magic = reader.Text(kFrameMagic.size());
    head.payloadLength = reader.U32Le();
    if (!reader.Ok() || magic != kFrameMagic)
        return std::nullopt;
    return head;
}

void fillStruct(Qiv::CByteWriter& out, NVR_CONTROL_MSG_TYPE type, uint8_t keyByte, size_t payloadLength, bool pad)
{
    const size_t padCount = pad ? (CAes::kBlockSize - payloadLength % CAes::kBlockSize) % CAes::kBlockSize : 0;
    out.U8(kOwnVersion << 1 | kEncryptionFlag).U8(keyByte).U16Le(type).U8(static_cast<uint8_t>(padCount));
    out.U8(type == CONTROL_MSG_FILE_DATA ? kFileDataSubHeader : 0).Zeros(2);
    out.Append(kFrameMagic).U32Le(static_cast<uint32_t>(payloadLength));
}

Qiv::Bytes MakeFrame(NVR_CONTROL_MSG_TYPE type, uint8_t keyByte, Qiv::ByteView payload, const SessionKey& key)
{
    const bool encrypted = type != CONTROL_MSG_RSA_KEY && type != CONTROL_MSG_HEARTBEAT;
    Qiv::CByteWriter frame;
    fillStruct(frame, type, keyByte, payload.size(), encrypted);
    frame.Append(payload);
    if (encrypted) {
        const auto body = frame.Align(CAes::kBlockSize).MutableView().subspan(ControlMsgHead::kSize);
        char* const bytes = reinterpret_cast<char*>(body.data());
        CAes::encrypt(bytes, bytes, static_cast<int>(body.size()), key.data(), CAes::kKeySize);
    }
    return frame.Take();
}

FrameCheck CheckFrame(Qiv::ByteView held)
{
    if (held.size() < ControlMsgHead::kSize)
        return FrameCheck::TooShort;
    const auto head = ControlMsgHead::Parse(held);
    if (!head)
        return FrameCheck::NoFrame;
    if (held.size() < head->FrameSize())
        return FrameCheck::Incomplete;
    const bool clear = !(head->flags & kEncryptionFlag) || std::ranges::count(kClearFromRecorder, head->type) != 0;
    return clear ? FrameCheck::Complete : FrameCheck::Encrypted;
}

bool DecryptFrame(std::span<uint8_t> held, const SessionKey& key)
{
    const auto head = ControlMsgHead::Parse(held);
    if (!head || head->FrameSize() > held.size() || head->BodySize() % CAes::kBlockSize != 0)
        return false;
    char* const body = reinterpret_cast<char*>(held.data()) + ControlMsgHead::kSize;
    CAes::decrypt(body, body, static_cast<int>(head->BodySize()), key.data(), CAes::kKeySize);
    return true;
}

QIVDEC_DATA* ParseFrame(std::span<uint8_t> frame)
{
    const auto head = ControlMsgHead::Parse(frame);
    if (!head || head->FrameSize() > frame.size())
        return nullptr;

    Qiv::CByteReader reader(frame.subspan(ControlMsgHead::kSize, head->payloadLength));
    const QIVDEC_DATA record = ReadMediaHeader(reader);
    reader.Skip(record.length);
    if (!reader.Ok())
        return nullptr;

    static_assert(alignof(QIVDEC_DATA) == 1 && sizeof record <= ControlMsgHead::kSize + kMediaHeaderSize);
    return new (frame.data() + ControlMsgHead::kSize + kMediaHeaderSize - sizeof record) QIVDEC_DATA(record);
}

} // namespace QivSdk::Protocol::NVR
