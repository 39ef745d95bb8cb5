// A transport stream file, through the demuxer, the SPS and ADTS readers and the MP4 writer.
#include "base/CQivLog.h"
#include "media/ts/CTSConverter.h"

#include <sys/mman.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setLogLevel(kLogSilent);
    const Qiv::CFd input(memfd_create("input", 0));
    const Qiv::CFd output(memfd_create("output", 0));
    if (write(input.Get(), data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string from = "/proc/self/fd/" + std::to_string(input.Get());
    const std::string to = "/proc/self/fd/" + std::to_string(output.Get());
    CTSConverter().Convert2MP4(from.c_str(), static_cast<int>(from.size()), to.c_str(), static_cast<int>(to.size()));
    return 0;
}
