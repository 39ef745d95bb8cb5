#pragma once

#include "base/Bytes.h"

#include <deque>

namespace Qiv::P2p {

// Holds the bytes that a non-blocking writer could not take yet. A writer is called with bytes and returns how many of
// them it took.
class CWriteQueue {
public:
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    void Clear() { *this = {}; }

    // Writes at once if nothing is waiting, and keeps the rest.
    template <class Writer>
    void Write(ByteView bytes, Writer writer)
    {
        if (Empty())
            bytes = bytes.subspan(writer(bytes));
        if (!bytes.empty())
            m_pieces.push_back(ToBytes(bytes));
        m_size += bytes.size();
    }

    template <class Writer>
    void Flush(Writer writer)
    {
        while (!Empty()) {
            const size_t taken = writer(ByteView(m_pieces.front()).subspan(m_offset));
            m_size -= taken;
            m_offset += taken;
            if (m_offset < m_pieces.front().size())
                return;
            m_pieces.pop_front();
            m_offset = 0;
        }
    }

private:
    std::deque<Bytes> m_pieces;
    size_t m_offset = 0; // in the first piece
    size_t m_size = 0;
};

} // namespace Qiv::P2p
