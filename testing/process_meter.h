#pragma once
// What the test process itself costs: CPU time, resident memory, live heap and
// open descriptors, read from the kernel and the allocator.
#include <cstdint>

namespace kestrova::testing {

// User plus system CPU seconds used by this process so far.
double cpuSeconds();

// Resident set size in bytes.
std::int64_t residentBytes();

// Bytes the allocator holds for live allocations. Under AddressSanitizer this
// leaves out its quarantine of freed blocks, which resident size counts.
std::int64_t liveHeapBytes();

// Entries of /proc/self/fd.
int openDescriptors();

// True in the AddressSanitizer build, where resident size says little.
bool underAddressSanitizer();

}  // namespace kestrova::testing
