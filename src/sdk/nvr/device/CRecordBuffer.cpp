/*
 * Takes one record at a time from a ring into a buffer that is allocated once and reused, checks
 * it, and hands it out as it is, as PCM, or as a decoded picture. The operations that hand out
 * work on what Read left behind, so a Read that returned true has to come first. What they give is
 * a pointer and no copy: into the buffer, which the next Read overwrites, or into the decoder's
 * block.
 */
#include "sdk/nvr/device/CRecordBuffer.h"

#include "base/CQivLog.h"
#include "base/MediaRecord.h"

#include <algorithm>
#include <cstring>

namespace QivSdk {
namespace {

std::optional<VCodecID> CodecOf(Qiv::ByteView data)
{
    using namespace std::string_view_literals;
    // The sv literal carries its length, so the leading zero bytes count. As a plain C string this
    // would be empty, and all data would pass as H.264.
    if (Qiv::AsText(data).starts_with("\0\0\0\1"sv))
        return VCODEC_H264;
    if (Qiv::AsText(data).starts_with("\xFF\xD8"sv))
        return VCODEC_MJPEG;
    return std::nullopt;
}

} // namespace

bool CRecordBuffer::Read(CStreamBuff& ring, int limit)
{
    if (!m_bytes)
        m_bytes = std::make_unique_for_overwrite<char[]>(m_capacity);
    m_length = std::max(ring.getFrame(m_bytes.get(), std::clamp(limit, 0, m_capacity), nullptr), 0);
    const auto record = Qiv::MediaRecord::Parse(Qiv::AsBytes(m_bytes.get(), m_length));
    // The length that the header claims must equal the bytes that came, so a cut record is
    // refused.
    return record && !record->data.empty() && record->data.size() == Data().size();
}

int CRecordBuffer::HandOut(char** out, int* outLength)
{
    *out = m_bytes.get();
    *outLength = m_length;
    return QIVCMDRET_OK;
}

int CRecordBuffer::HandOutPcm(char** out, int* outLength)
{
    if (Header().kind != QIVMEDIA_AUDIO)
        return QIVCMDRET_FAILED;
    if (Header().codec != QIVCODEC_PCM) {
        QIV_LOG_ERROR("Don't support this audio format!!!");
        return QIVCMDRET_FAILED;
    }
    return HandOut(out, outLength);
}

int CRecordBuffer::HandOutUndecoded(QIVDECFMT format, char** out, int* outLength)
{
    Header().codec = format;
    return HandOut(out, outLength);
}

int CRecordBuffer::HandOutDecoded(DecoderManager& decoder, QIVDECFMT format, char** out, int* outLength)
{
    const auto codec = CodecOf(Data());
    if (!codec)
        return QIVCMDRET_FAILED;
    decoder.CreateDecoderInstance(*codec, sizeof(QIVDEC_DATA), 1);

    unsigned char* block = nullptr;
    unsigned size = 0;
    unsigned width = 0;
    unsigned height = 0;
    if (decoder.DecoderVideo(Data().data(), Header().length, &block, &size, &width, &height, format) != 1 || !block)
        return QIVCMDRET_FAILED;

    // Works on a copy, so the record in the buffer keeps its own codec and length. The copy then
    // goes to the front of the decoder's block, and the length handed out covers both: header plus
    // `size`.
    QIVDEC_DATA header = Header();
    header.codec = format;
    header.width = width;
    header.height = height;
    header.length = size;
    std::memcpy(block, &header, sizeof header);
    *out = reinterpret_cast<char*>(block);
    *outLength = static_cast<int>(sizeof header + size);
    return QIVCMDRET_OK;
}

} // namespace QivSdk
