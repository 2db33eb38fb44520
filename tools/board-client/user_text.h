#pragma once
// What a user types into the tools, read by one grammar: kestrova-cli's
// command line, kestrova-bridge's configuration and board-sim's command line
// and commands all accept the same forms and refuse them in the same words.
//
//   link target   HOST, HOST:PORT, [IPv6]:PORT   (PORT 1 to 65535, default 20108)
//                 COMn (1 to 16), a device path (anything with a '/')
//   baud rate     one of the board's rates (protocol::kBaudRates)
//   board ID      0 to 254
//   numbers       decimal digits only, within a range: counts, outputs,
//                 durations in ms
//
// Each reader gives the value, or the rule it broke as a phrase ("must be 0
// to 254") that the tool puts after the name the user typed: refusal() for a
// command line ("--id must be 0 to 254, not '255'"), after the key in the
// bridge's configuration ("link[0].board[0].id: must be 0 to 254").
#include "tools/board-client/link_targets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::client {

// The highest number a count may have: nine digits.
inline constexpr std::int64_t kNoLimit = 999999999;

// A range of whole numbers and how messages name it.
struct NumberRule {
    std::int64_t min = 0;
    std::int64_t max = kNoLimit;
    const char* unit = "";  // "ms": said after the range

    // "must be 0 to 254", "must be 1 to 600000 ms", "must be 1 or more"
    std::string phrase() const;
};

inline constexpr NumberRule kBoardIdRule{0, 254};
inline constexpr NumberRule kOutputRule{0, 3};
inline constexpr NumberRule kTcpPortRule{1, 65535};

// Decimal digits within the rule's range; nothing for a sign, blanks, any
// other character or a value outside it.
std::optional<std::int64_t> parseNumber(std::string_view text, const NumberRule& rule);

// One of the board's line speeds.
std::optional<std::uint32_t> parseBaudRate(std::string_view text);
// "must be one of 4800 9600 19200 38400 57600 115200", from protocol::kBaudRates.
std::string baudRatePhrase();

// A value, or the phrase of the rule it broke.
template <typename T>
struct Read {
    std::optional<T> value;
    std::string rule;  // when there is no value
};

// HOST, HOST:PORT or [IPv6]:PORT, the port kDefaultTcpPort when left out.
Read<TcpTarget> parseTcpTarget(std::string_view text);
// COM1 ... COM16 or a device path; the baud rate is left for parseBaudRate.
Read<std::string> parseSerialPort(std::string_view text);

// A command line's refusal: "--id must be 0 to 254, not '255'".
std::string refusal(std::string_view name, std::string_view phrase, std::string_view text);

}  // namespace kestrova::client
