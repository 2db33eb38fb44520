#pragma once
// The wait before the next try at something lost (a link, the broker, a
// silent board): 1 s, doubling up to 30 s or the longest wait given, back to
// 1 s once it works again. Pure.
#include <algorithm>
#include <chrono>

namespace kestrova::bridge {

class Backoff {
public:
    using Duration = std::chrono::milliseconds;
    static constexpr Duration kFirst{1000};
    static constexpr Duration kLongest{30000};

    explicit Backoff(Duration longest = kLongest) : longest_(longest) {}

    // The wait before the next try; each call doubles the one after.
    Duration next()
    {
        const Duration wait = std::min(wait_, longest_);
        wait_ = std::min(wait_ * 2, longest_);
        return wait;
    }
    void reset() { wait_ = kFirst; }

private:
    Duration longest_;
    Duration wait_ = kFirst;
};

}  // namespace kestrova::bridge
