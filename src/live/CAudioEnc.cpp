#include "live/CAudioEnc.h"

#include <algorithm>
#include <utility>

bool CAudioEnc::Open()
{
    constexpr int kBitRate = 48000;
    m_encoder = Qiv::Media::CAacEncoder::Open(kSampleRate, 1, kBitRate);
    m_primed = false;
    return m_encoder != nullptr;
}

bool CAudioEnc::GetDecInfo(unsigned char* dst, unsigned long& len) const
{
    if (!m_encoder || !dst || len < sizeof(Qiv::Media::AacConfig))
        return false;
    std::ranges::copy(m_encoder->Config(), dst);
    len = sizeof(Qiv::Media::AacConfig);
    return true;
}

bool CAudioEnc::EncData(const unsigned char* src, unsigned srcLen, unsigned char* dst, unsigned& dstLen)
{
    if (!m_encoder)
        return false;
    const auto room = static_cast<unsigned>(m_encoder->MaxOutputBytes());
    if (!src || !dst) {
        dstLen = room;
        return true;
    }
    if (dstLen < room)
        return false;

    m_encoder->Put({src, srcLen});
    auto frame = m_encoder->Next();
    // The encoder's first frame is its run-up, which FLV cannot mark: played, it would put the sound 128 ms late.
    if (!frame.empty() && !std::exchange(m_primed, true))
        frame = m_encoder->Next();
    if (frame.empty() || frame.size() > dstLen)
        return false;
    std::ranges::copy(frame, dst);
    dstLen = static_cast<unsigned>(frame.size());
    return true;
}
