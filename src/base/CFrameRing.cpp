#include "base/CFrameRing.h"

#include <algorithm>

namespace Qiv {

// Any type but 0 lets a waiting reader begin; an overrun one jumps only to this.
constexpr int kKeyFrame = 1;

CFrameRing::CFrameRing(size_t size, size_t maxFrames)
    : m_size(size), m_data(std::make_unique_for_overwrite<uint8_t[]>(size)), m_entries(maxFrames)
{}

void CFrameRing::Reset()
{
    m_writeOffset = 0;
    m_oldest = 0;
    m_written = 0;
    for (int slot = 0; slot < kReaderSlots; ++slot)
        SkipToEnd(slot);
}

CFrameRing::Placement CFrameRing::Place(size_t length) const
{
    const bool wraps = m_writeOffset + length >= m_size;
    Placement placement{wraps ? 0 : m_writeOffset, m_oldest};

    const auto isLost = [&](const Entry& entry) {
        const bool entryReused = m_written - entry.number >= m_entries.size();
        const bool leftInTheTail = wraps && entry.offset >= m_writeOffset;
        const bool reached = entry.offset >= placement.offset && entry.offset <= placement.offset + length;
        return entryReused || leftInTheTail || reached;
    };
    while (placement.oldest < m_written && isLost(At(placement.oldest)))
        ++placement.oldest;
    return placement;
}

bool CFrameRing::HasRoom(size_t length) const
{
    const uint64_t oldest = Place(length).oldest;
    return std::none_of(m_readers.begin(), m_readers.end(), [&](const Reader& reader) {
        const uint64_t unread = m_written - reader.next;
        return reader.holders > 0 && unread > 0 && (reader.next < oldest || unread + 1 >= m_entries.size());
    });
}

void CFrameRing::Write(ByteView head, ByteView body, int type, int user)
{
    const size_t length = head.size() + body.size();
    const Placement placement = Place(length);
    for (Reader& reader : m_readers) {
        if (reader.holders > 0 && reader.next < placement.oldest)
            Resynchronise(reader, placement);
    }

    std::copy(body.begin(), body.end(), std::copy(head.begin(), head.end(), m_data.get() + placement.offset));
    m_entries[m_written % m_entries.size()] = {placement.offset, length, type, user, m_written};
    m_writeOffset = placement.offset + length;
    m_oldest = placement.oldest;
    ++m_written;
}

// The earliest key frame loses the reader least. One whose entry the very next write reuses is not worth going to.
void CFrameRing::Resynchronise(Reader& reader, const Placement& placement) const
{
    reader.next = placement.oldest;
    while (reader.next < m_written &&
           (At(reader.next).type != kKeyFrame || m_written - reader.next + 1 >= m_entries.size()))
        ++reader.next;
    reader.synced = reader.next < m_written;
}

int CFrameRing::AttachReader()
{
    const auto free = std::find_if(m_readers.begin(), m_readers.end(), [](const Reader& r) { return r.holders == 0; });
    const int slot = free == m_readers.end() ? 0 : static_cast<int>(free - m_readers.begin());
    ++m_readers[slot].holders;
    SkipToEnd(slot);
    return slot;
}

void CFrameRing::SkipToEnd(int slot)
{
    m_readers[slot].next = m_written;
    m_readers[slot].synced = false;
}

const CFrameRing::Entry* CFrameRing::Next(int slot) const
{
    return UnreadFrames(slot) > 0 ? &At(m_readers[slot].next) : nullptr;
}

void CFrameRing::Consume(int slot)
{
    Reader& reader = m_readers[slot];
    reader.synced = CanUse(slot, At(reader.next));
    ++reader.next;
}

size_t CFrameRing::UnreadFrames(int slot) const
{
    return m_readers[slot].holders > 0 ? m_written - m_readers[slot].next : 0;
}

size_t CFrameRing::UnreadBytes(int slot) const
{
    const Entry* next = Next(slot);
    if (!next)
        return 0;
    if (UnreadFrames(slot) + 1 >= m_entries.size())
        return m_size;
    return (m_size + m_writeOffset - next->offset - 1) % m_size + 1;
}

} // namespace Qiv
