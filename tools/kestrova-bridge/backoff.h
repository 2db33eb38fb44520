#pragma once
// The wait before the next try at something lost (a link, the broker): 1 s,
// doubling up to 30 s, back to 1 s once it works again. Pure.
#include <algorithm>
#include <chrono>

namespace kestrova::bridge {

class Backoff {
public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kFirst{1000};
    static constexpr Duration kLongest{30000};

    // The wait before the next try; each call doubles the one after.
    Duration next()
    {
        const Duration wait = wait_;
        wait_ = std::min(wait_ * 2, kLongest);
        return wait;
    }
    void reset() { wait_ = kFirst; }

private:
    Duration wait_ = kFirst;
};

}  // namespace kestrova::bridge
