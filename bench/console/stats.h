#pragma once
// Order statistics of a sample and the bench's key=value output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrova::bench {

// The p-quantile (0..1) by linear interpolation between closest ranks; NaN for none.
inline double quantile(std::vector<double> values, double p)
{
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const auto hi = static_cast<std::size_t>(std::ceil(rank));
    return values[lo] + (values[hi] - values[lo]) * (rank - static_cast<double>(lo));
}

inline double sum(const std::vector<double>& values)
{
    double total = 0;
    for (double v : values) total += v;
    return total;
}

inline void report(const std::string& key, double value, int decimals = 3)
{
    std::printf("%s=%.*f\n", key.c_str(), decimals, value);
    std::fflush(stdout);
}

// p50, p99 and the largest of a sample of milliseconds, as key_p50_ms and so on.
inline void reportQuantiles(const std::string& key, const std::vector<double>& values)
{
    report(key + "_p50_ms", quantile(values, 0.50));
    report(key + "_p99_ms", quantile(values, 0.99));
    report(key + "_max_ms", quantile(values, 1.0));
}

inline void report(const std::string& key, const std::string& value)
{
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}

}  // namespace kestrova::bench
