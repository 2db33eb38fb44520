#pragma once
// Reads a fuzz input front to back. Past the end every read yields zeros or
// nothing, so any input is a valid script.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrova::fuzz {

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> input) : input_(input) {}

    bool done() const { return pos_ >= input_.size(); }

    std::uint8_t byte() { return done() ? 0 : input_[pos_++]; }

    // Big-endian, so a seed spells it as it reads.
    std::uint16_t word()
    {
        const std::uint16_t high = byte();
        return static_cast<std::uint16_t>(high << 8 | byte());
    }

    // Up to count bytes; fewer when the input ends first.
    std::span<const std::uint8_t> take(std::size_t count)
    {
        const std::size_t n = std::min(count, input_.size() - std::min(pos_, input_.size()));
        const auto out = input_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

    std::span<const std::uint8_t> rest() { return take(input_.size()); }

private:
    std::span<const std::uint8_t> input_;
    std::size_t pos_ = 0;
};

}  // namespace kestrova::fuzz
