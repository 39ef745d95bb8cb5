#pragma once

#include "base/CFd.h"
#include "support/Wait.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Qiv::Test {

// While it lives, the process's soft limit on descriptors is `soft`, or the hard limit where that is lower.
class CDescriptorLimit {
public:
    explicit CDescriptorLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_before);
        const rlimit limit{std::min(soft, m_before.rlim_max), m_before.rlim_max};
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~CDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_before); }

    CDescriptorLimit(const CDescriptorLimit&) = delete;
    CDescriptorLimit& operator=(const CDescriptorLimit&) = delete;

private:
    rlimit m_before{};
};

// While it lives, the process can open only `spare` more descriptors: 0 or 1.
class CNoDescriptors : public CDescriptorLimit {
public:
    explicit CNoDescriptors(int spare = 0) : CDescriptorLimit(LowestFree() + spare) {}

private:
    static rlim_t LowestFree() { return CFd(open("/dev/null", O_RDONLY)).Get(); }
};

// Leaves the process one descriptor, and has `take` open it. Another thread can hold the spare one for a moment: the
// system log opens a socket for each line when no log daemon listens. So a `take` that throws std::runtime_error is
// tried again under a fresh shortage. False when it never succeeded; the shortage lasts as long as `shortage`.
template <class Take>
bool TakeTheLastDescriptor(std::optional<CNoDescriptors>& shortage, Take take)
{
    return WaitUntil([&] {
        shortage.emplace(1);
        try {
            take();
            return true;
        } catch (const std::runtime_error&) {
            shortage.reset();
            return false;
        }
    });
}

} // namespace Qiv::Test
