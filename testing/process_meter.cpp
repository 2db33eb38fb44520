/*
 * Measures the running process on Linux through getrusage, /proc/self and glibc's allocator
 * figures. An AddressSanitizer build takes its heap figure from the sanitizer's runtime instead.
 * The functions keep no state between calls, so a caller compares two readings to see growth.
 */
#include "testing/process_meter.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define KESTROVA_TEST_ASAN 1
// The sanitizer runtime's count of bytes in live allocations (GCC ships no
// header for its allocator interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace kestrova::testing {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Joins whole seconds and microseconds: 2 s and 500000 us give 2.5.
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::int64_t residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The second field is the resident size in pages; if it can't be read, the result is 0.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return std::int64_t(resident) * ::sysconf(_SC_PAGESIZE);
}

std::int64_t liveHeapBytes()
{
#if defined(KESTROVA_TEST_ASAN)
    return std::int64_t(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    // Blocks given their own mmap aren't part of uordblks, so hblkhd is added.
    return std::int64_t(info.uordblks + info.hblkhd);
#endif
}

int openDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
        // With 0, 1 and 2 open, the listing shows 4 entries and 3 is returned.
        --count;  // the directory's own descriptor
    }
    return count;
}

bool underAddressSanitizer()
{
#if defined(KESTROVA_TEST_ASAN)
    return true;
#else
    return false;
#endif
}

}  // namespace kestrova::testing
