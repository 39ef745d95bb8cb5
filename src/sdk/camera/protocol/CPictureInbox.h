#pragma once

#include "base/Bytes.h"

#include <mutex>
#include <optional>
#include <string>

namespace QivSdk::Protocol {

// Where a protocol thread leaves picture data for the one caller that waits for it. The caller's own buffer or file is
// never known here, so data that comes after the caller has gone cannot reach it.
class CPictureInbox {
public:
    // The inbox takes data, up to `limit` bytes, for as long as this lives.
    class CExpectation {
    public:
        CExpectation(CPictureInbox& inbox, size_t limit);
        ~CExpectation();
        CExpectation(const CExpectation&) = delete;
        CExpectation& operator=(const CExpectation&) = delete;

        // What has come; nothing when it was more than the limit.
        std::optional<std::string> Take();

    private:
        CPictureInbox& m_inbox;
    };

    // Each is false when nobody waits.
    bool Replace(Qiv::ByteView data) { return Put(data, true); }
    bool Append(Qiv::ByteView data) { return Put(data, false); }

private:
    bool Put(Qiv::ByteView data, bool replace);

    std::mutex m_mutex;
    std::optional<size_t> m_limit;
    std::string m_data;
    bool m_bOverflow = false;
};

} // namespace QivSdk::Protocol
