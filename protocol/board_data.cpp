/*
 * Translates between the board's bytes and the values the program works with, in both directions
 * for line speeds and input and relay states. Unknown or short input gives an empty optional or a
 * fallback text rather than an exception.
 */
#include "protocol/board_data.h"

#include "protocol/command_codes.h"

#include <cstdio>

namespace kestrova::protocol {

std::optional<std::uint8_t> baudIndexOf(std::int64_t rate)
{
    // The comparison is made in 64 bits, so a negative or oversized rate matches nothing.
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kBaudRates[i] == rate) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

std::optional<std::uint32_t> baudRateAt(int index)
{
    // Tested while still signed: -1, a list with no selection, would become a huge index after the
    // cast.
    if (index < 0 || index >= static_cast<int>(kBaudRates.size())) return std::nullopt;
    return kBaudRates[static_cast<std::size_t>(index)];
}

BoardState decodeState(std::uint8_t inputBits, std::uint8_t relayBits)
{
    BoardState s;
    for (unsigned n = 0; n < 4; ++n) {
        s.inputs[n] = !(inputBits & (1u << n));
        s.relays[n] = !(relayBits & (1u << n));
    }
    return s;
}

std::optional<BoardState> decodeState(std::span<const std::uint8_t> data)
{
    if (data.size() < 2) return std::nullopt;
    return decodeState(data[0], data[1]);
}

std::array<std::uint8_t, 2> encodeState(std::uint8_t activeInputs, std::uint8_t relaysOn)
{
    // Inverts the masks and forces the upper four bits to 1: inputs 0 and 2 active (0x05) give
    // 0xFA.
    return {static_cast<std::uint8_t>(~activeInputs | 0xF0), static_cast<std::uint8_t>(~relaysOn | 0xF0)};
}

std::string decodeVersion(std::span<const std::uint8_t> data)
{
    std::string text;
    for (std::uint8_t b : data) {
        if (b == 0) break;
        if (b < 0x80) {
            text.push_back(static_cast<char>(b));
        } else {  // Latin-1 to UTF-8
            // The top two bits go into the lead byte, the low six into the next: 0xE9 becomes 0xC3
            // 0xA9.
            text.push_back(static_cast<char>(0xC0 | (b >> 6)));
            text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return text;
}

const char* boardErrorText(std::uint8_t status)
{
    // statusOk has no text either, so statusText(0) gives "unknown status 0x00".
    switch (status) {
    case statusLengthError: return "Length Error!";
    case statusXorError: return "XOR Error!";
    case statusInvalidCommand: return "Invalid Command!";
    case statusParameterError: return "Parameter Error!";
    default: return nullptr;
    }
}

std::string statusText(std::uint8_t status)
{
    if (const char* text = boardErrorText(status)) return text;
    char buf[32];
    std::snprintf(buf, sizeof buf, "unknown status 0x%02X", status);
    return buf;
}

}  // namespace kestrova::protocol
