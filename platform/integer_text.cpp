#include "platform/integer_text.h"

#include <limits>

namespace kestrova::platform {

std::optional<std::int64_t> parseDecimal(std::string_view digits, std::int64_t min, std::int64_t max)
{
    if (digits.empty()) return std::nullopt;
    // Past this the next digit could overflow; any such value is out of range
    // for every caller (max is at most the 64-bit limit / 10 in practice).
    constexpr std::int64_t kCeiling = std::numeric_limits<std::int64_t>::max() / 10 - 9;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value > kCeiling) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

std::optional<int> parseInteger(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::int64_t limit = negative ? -std::int64_t(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
    const auto magnitude = parseDecimal(text, 0, limit);
    if (!magnitude) return std::nullopt;
    return static_cast<int>(negative ? -*magnitude : *magnitude);
}

}  // namespace kestrova::platform
