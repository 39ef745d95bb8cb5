#pragma once

#include "base/Bytes.h"

#include <array>
#include <memory>

namespace Qiv {

// The bookkeeping of a frame ring, without a lock: where frames lie, which a write overwrites, and where each reader
// stands. CStreamBuff shares it between threads.
//
// Frames are numbered from 0 as they are written. Those from m_oldest up to m_written are intact, and no reader ever
// stands outside that range. A frame is never split: one that would reach the end of the data goes to its start.
class CFrameRing {
public:
    static constexpr int kReaderSlots = 10;

    struct Entry {
        size_t offset = 0;
        size_t length = 0;
        int type = 0;
        int user = 0;
        uint64_t number = 0;
    };

    // Throws std::bad_alloc. The data is left untouched, so it costs memory only as far as it is used.
    CFrameRing(size_t size, size_t maxFrames);

    // Forgets all frames. Readers keep their slots and wait for a key frame.
    void Reset();

    // Whether a frame of this length can ever be stored, and whether it can now without costing a reader a frame.
    bool Accepts(size_t length) const { return length > 0 && length < m_size / 2; }
    bool HasRoom(size_t length) const;

    // Stores `head` and `body` as one frame that the ring Accepts. Readers it overruns move on to a key frame.
    void Write(ByteView head, ByteView body, int type, int user);

    // Gives a slot at the write position. With all taken, slot 0 is shared.
    int AttachReader();
    void DetachReader(int slot) { --m_readers[slot].holders; }

    // Drops what is unread, and waits for a key frame.
    void SkipToEnd(int slot);

    // The reader's next unread frame, or null.
    const Entry* Next(int slot) const;
    ByteView Data(const Entry& entry) const { return {m_data.get() + entry.offset, entry.length}; }

    // False for a frame that the reader cannot use because it still waits for a key frame.
    bool CanUse(int slot, const Entry& entry) const { return entry.type != 0 || m_readers[slot].synced; }

    // Moves past the next frame, which must exist.
    void Consume(int slot);

    size_t UnreadFrames(int slot) const;
    size_t UnreadBytes(int slot) const;

private:
    struct Reader {
        int holders = 0;
        bool synced = false;
        uint64_t next = 0;
    };

    // Where a frame would go, and the oldest frame that would survive it.
    struct Placement {
        size_t offset;
        uint64_t oldest;
    };

    Placement Place(size_t length) const;
    void Resynchronise(Reader& reader, const Placement& placement) const;
    const Entry& At(uint64_t number) const { return m_entries[number % m_entries.size()]; }

    const size_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
    std::vector<Entry> m_entries;
    std::array<Reader, kReaderSlots> m_readers;
    size_t m_writeOffset = 0;
    uint64_t m_oldest = 0;
    uint64_t m_written = 0;
};

} // namespace Qiv
