#pragma once

#include "base/CFd.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace Qiv::Test {

// While it lives, the process can open only `spare` more descriptors: 0 or 1.
class CNoDescriptors {
public:
    explicit CNoDescriptors(int spare = 0)
    {
        getrlimit(RLIMIT_NOFILE, &m_before);
        const int lowestFree = CFd(open("/dev/null", O_RDONLY)).Get();
        const rlimit limit{static_cast<rlim_t>(lowestFree + spare), m_before.rlim_max};
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    ~CNoDescriptors() { setrlimit(RLIMIT_NOFILE, &m_before); }

    CNoDescriptors(const CNoDescriptors&) = delete;
    CNoDescriptors& operator=(const CNoDescriptors&) = delete;

private:
    rlimit m_before{};
};

} // namespace Qiv::Test
