#include "media/record/CEarlySound.h"

#include <algorithm>

namespace Qiv::Media {
namespace {

constexpr uint32_t kDefaultRate = 8000;
constexpr uint32_t kBytesPerSample = 2;

} // namespace

void CEarlySound::Hold(const QIVDEC_DATA& header, ByteView pcm)
{
    const uint32_t rate = header.frameRate != 0 ? header.frameRate : kDefaultRate;
    // The header is packed: its fields are taken by value, never bound to a reference.
    const uint32_t bytesPerFrame = kBytesPerSample * std::max(uint32_t{header.height}, 1u);
    const uint64_t frames = pcm.size() / bytesPerFrame;
    std::erase_if(m_blocks, [&](const Block& block) { return block.endPts + m_keepMs <= header.pts; });
    m_blocks.push_back({.pts = header.pts,
                        .endPts = header.pts + frames * 1000 / rate,
                        .bytesPerFrame = bytesPerFrame,
                        .rate = rate,
                        .pcm = ToBytes(pcm)});
}

Bytes CEarlySound::From(uint64_t pts, uint64_t* begins)
{
    Bytes sound;
    for (const Block& block : m_blocks) {
        const uint64_t early = pts > block.pts ? (pts - block.pts) * block.rate / 1000 * block.bytesPerFrame : 0;
        if (early >= block.pcm.size())
            continue;
        if (begins && sound.empty())
            *begins = std::max(pts, block.pts);
        sound.insert(sound.end(), block.pcm.begin() + static_cast<std::ptrdiff_t>(early), block.pcm.end());
    }
    m_blocks.clear();
    return sound;
}

} // namespace Qiv::Media
