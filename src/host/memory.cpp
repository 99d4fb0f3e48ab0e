// The memory left to a call, as the operating system reports it.
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/host.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varkel::host {

std::uint64_t available_memory()
{
    // Starting from the largest value means a missing file or a missing entry reads as no known
    // limit.
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    std::FILE* meminfo = std::fopen("/proc/meminfo", "r");
    if (meminfo == nullptr) return available;
    char line[256];
    while (std::fgets(line, sizeof line, meminfo) != nullptr) {
        unsigned long long kib = 0;
        // 13 is the length of the label; sscanf skips the blanks after it.
        if (std::strncmp(line, "MemAvailable:", 13) == 0 &&
            std::sscanf(line + 13, "%llu", &kib) == 1) {
            // The file counts in KiB: 2048 becomes 2097152 bytes.
            available = static_cast<std::uint64_t>(kib) * 1024;
            break;
        }
    }
    std::fclose(meminfo);
    return available;
}

void release_free_memory()
{
#if defined(__GLIBC__)
    // Zero asks for no spare padding at the top of the heap.
    malloc_trim(0);
#endif
}

}  // namespace varkel::host
