#pragma once
// The six line speeds of the board, in the order of the set-baud data byte
// (0 = 4800 ... 5 = 115200), which is also the order of the console's list.
#include <array>
#include <cstdint>
#include <optional>

namespace kestrova::cli {

inline constexpr std::array<std::uint32_t, 6> kBoardBaudRates{4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::uint32_t kDefaultSerialBaud = 9600;

// The set-baud data byte for a rate; nothing for a rate the board does not know.
inline std::optional<std::uint8_t> baudIndexOf(std::uint32_t rate)
{
    for (std::size_t i = 0; i < kBoardBaudRates.size(); ++i)
        if (kBoardBaudRates[i] == rate) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

}  // namespace kestrova::cli
