#pragma once
// The bench's one clock: monotonic, in milliseconds as a double.
#include <chrono>

namespace kestrova::bench {

inline double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace kestrova::bench
