#pragma once
// What the board's bytes mean, stated once for the console, the tools and the
// tests: its six line speeds, the state and version a reply carries, and the
// texts of its error statuses. Pure.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestrova::protocol {

// The line speeds in the order of set-baud's data byte (0 = 4800 ... 5 =
// 115200), which is also the order of the console's two speed lists.
inline constexpr std::array<std::uint32_t, 6> kBaudRates{4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::uint8_t kDefaultBaudIndex = 1;
inline constexpr std::uint32_t kDefaultBaudRate = kBaudRates[kDefaultBaudIndex];

// Set-baud's data byte for a rate; nothing for a rate the board does not know.
std::optional<std::uint8_t> baudIndexOf(std::int64_t rate);
// The rate of a set-baud data byte (a list index); nothing outside 0..5.
std::optional<std::uint32_t> baudRateAt(int index);

// The version text fills this many bytes after LEN, padded with zero bytes.
inline constexpr std::size_t kVersionLength = 16;

struct BoardState {
    std::array<bool, 4> inputs{};  // true: input active
    std::array<bool, 4> relays{};  // true: relay on
    bool operator==(const BoardState&) const = default;
};

// A read-state reply's two data bytes. Active-low: a 0 bit is an active input
// or a relay that is on; bit n is input (relay) n, the upper bits count not.
BoardState decodeState(std::uint8_t inputBits, std::uint8_t relayBits);
// The same from a reply's data; nothing when it holds fewer than two bytes.
std::optional<BoardState> decodeState(std::span<const std::uint8_t> data);
// The data bytes for inputs and relays given as masks (bit n set: input n
// active, relay n on), upper bits set as the board sends them.
std::array<std::uint8_t, 2> encodeState(std::uint8_t activeInputs, std::uint8_t relaysOn);

// A read-version reply's text: the bytes before the first zero, one Latin-1
// character each, given as UTF-8.
std::string decodeVersion(std::span<const std::uint8_t> data);

// The board's words for an error status ("Parameter Error!"), or nullptr for
// a status it does not define.
const char* boardErrorText(std::uint8_t status);
// The same, with "unknown status 0x85" for any other status.
std::string statusText(std::uint8_t status);

}  // namespace kestrova::protocol
