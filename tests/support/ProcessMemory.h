#pragma once

#include "support/Sanitizers.h"

#include <cstddef>
#include <fstream>
#include <unistd.h>

/** What this process holds in memory, for tests and benchmarks that bound how much a flood of
    clients can make a server grow. Client and server share the process, so read a rise over a
    baseline taken with the clients connected but still idle. */
namespace ProcessMemory
{
/** The resident set in bytes; 0 when it cannot be read. */
inline std::size_t ResidentBytes()
{
    std::size_t pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return resident * static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
}

/** AddressSanitizer keeps freed memory in quarantine (256 MB by default), so the resident set says
    nothing about what the code holds; tests measure memory only without it. */
constexpr bool measurable = !VESSAS_SANITIZED;

constexpr std::size_t megabyte = 1024 * 1024;
} // namespace ProcessMemory
