#pragma once

#include "base/CStreamBuff.h"
#include "media/decode/DecoderManager.h"
#include "qiv/types.h"

#include <memory>

namespace QivSdk {

// A record's header and the data behind it.
inline Qiv::ByteView WholeRecord(const QIVDEC_DATA& record)
{
    return Qiv::AsBytes(&record, sizeof record + record.length);
}

// As much of an address as tells objects apart in the log.
inline unsigned LoggedAddress(const void* address)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(address));
}

// Both ends of a named ring.
struct RingEnds {
    RingEnds(const std::string& name, int writeMode, int size, int frames)
        : writer(name, writeMode, size, frames), reader(name, CStreamBuff::kReader, size, frames)
    {}

    CStreamBuff writer;
    CStreamBuff reader;
};

// Holds the record that a getter took last, so that it can be handed out in place until the next Read.
// The operations that hand out return 0, or QIVCMDRET_FAILED and nothing.
class CRecordBuffer {
public:
    static constexpr int kVideoSize = 2 << 20;
    static constexpr int kAudioSize = 128 << 10;

    explicit CRecordBuffer(int capacity) : m_capacity(capacity) {}

    // Takes the ring's next record, unless it is longer than `limit`. True when that gave a whole one with data.
    bool Read(CStreamBuff& ring, int limit = kVideoSize);

    // These need a Read that succeeded.
    QIVDEC_DATA& Header() { return *reinterpret_cast<QIVDEC_DATA*>(m_bytes.get()); }
    Qiv::ByteView Data() const { return Qiv::AsBytes(m_bytes.get(), m_length).subspan(sizeof(QIVDEC_DATA)); }
    int HandOut(char** out, int* outLength);
    int HandOutPcm(char** out, int* outLength);
    // A mark among the pictures, for a caller who asked for `format`.
    int HandOutUndecoded(QIVDECFMT format, char** out, int* outLength);
    // The picture lies in the decoder, until its next use.
    int HandOutDecoded(DecoderManager& decoder, QIVDECFMT format, char** out, int* outLength);

    void Free() { m_bytes.reset(); }

private:
    const int m_capacity;
    std::unique_ptr<char[]> m_bytes; // from the first Read on
    int m_length = 0;
};

} // namespace QivSdk
