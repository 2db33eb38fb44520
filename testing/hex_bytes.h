#pragma once
// Frames as tests write them: bytes typed as hex pairs, and bytes shown as
// hex text by a few plain lines here rather than by the codec under test.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::testing {

using Bytes = std::vector<std::uint8_t>;

// "68 01 A7 ..." -> bytes. Spaces may stand between the pairs; anything else
// that is no hex digit, or a digit without its pair, is a mistake in the test.
inline Bytes bytes(std::string_view hexPairs)
{
    const auto nibble = [&](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument("not hex pairs: " + std::string(hexPairs));
    };
    Bytes out;
    int high = -1;
    for (const char c : hexPairs) {
        if (c == ' ') continue;
        if (high < 0) {
            high = nibble(c);
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | nibble(c)));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("a hex digit without its pair: " + std::string(hexPairs));
    return out;
}

// Upper-case pairs with one space between, none at the ends.
inline std::string hex(const std::uint8_t* data, std::size_t count)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}
inline std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

}  // namespace kestrova::testing
