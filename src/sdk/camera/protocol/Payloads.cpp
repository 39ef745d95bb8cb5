#include "sdk/camera/protocol/Payloads.h"

#include "sdk/camera/protocol/Wire.h"

#include <algorithm>
#include <cctype>

namespace QivSdk::Protocol {

using namespace H264;

namespace {

// From the first `begin` to the first `end` after it, both included.
std::optional<std::string_view> Enclosed(std::string_view text, std::string_view begin, std::string_view end)
{
    const size_t from = text.find(begin);
    const size_t to = text.find(end, from);
    if (to == std::string_view::npos)
        return std::nullopt;
    return text.substr(from, to + end.size() - from);
}

size_t AudioBlockSize(uint32_t codec)
{
    return codec == QIVCODEC_G726 ? kG726BlockSize : codec == QIVCODEC_PCM ? kPcmBlockSize : 0;
}

} // namespace

std::optional<Qiv::MediaRecord> ParseMediaFrame(uint32_t command, Qiv::ByteView payload)
{
    Qiv::CByteReader reader(payload);
    QIVDEC_DATA header{};
    header.pts = reader.U64Le();
    header.index = reader.U32Le();
    header.codec = reader.U8();
    header.isKey = reader.U8() != 0;
    header.frameRate = reader.U8();
    reader.Skip(1);
    header.width = reader.U16Le();
    header.height = reader.U16Le();
    header.length = reader.U32Le();
    const Qiv::ByteView data = reader.Take(header.length);
    if (data.empty())
        return std::nullopt;

    if (command == MEDIA_MSG_LIVE_AUDIO || command == MEDIA_MSG_PLAYBACK_AUDIO) {
        const size_t block = AudioBlockSize(header.codec);
        header.kind = QIVMEDIA_AUDIO;
        header.frameRate = kSampleRate;
        header.height = 1;
        header.isSplit = block != 0 && data.size() >= 2 * block;
    }
    return Qiv::MediaRecord{header, data};
}

Qiv::MediaRecord TakeAudioBlock(Qiv::MediaRecord& audio)
{
    const size_t blockSize = AudioBlockSize(audio.header.codec);
    const size_t size = blockSize != 0 && audio.data.size() >= 2 * blockSize ? blockSize : audio.data.size();

    Qiv::MediaRecord block{audio.header, audio.data.first(size)};
    block.header.length = static_cast<uint32_t>(size);
    audio.data = audio.data.subspan(size);
    audio.header.length -= block.header.length;
    audio.header.pts += kAudioBlockMs;
    return block;
}

std::string_view FindCgiResult(Qiv::ByteView payload)
{
    const std::string_view text = Qiv::CByteReader(payload).Text(payload.size());
    return Enclosed(text, "<CGI_Result>", "</CGI_Result>").value_or(text);
}

std::optional<std::string_view> FindPictureLink(std::string_view page)
{
    const auto link = Enclosed(page, "/snapPic", ".jpg");
    if (!link || std::ranges::any_of(*link, [](unsigned char c) { return c == ' ' || iscntrl(c); }))
        return std::nullopt;
    return link;
}

} // namespace QivSdk::Protocol
