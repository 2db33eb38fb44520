#pragma once
// Sets a fault switch by its name from a text value. The command line
// ("--delay 200") and the interactive commands ("delay 200") share it, so a
// switch reads the same in both places.
#include "tools/board-sim/reply_faults.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::boardsim {

bool isFaultSwitch(std::string_view name);

// Flags take no value on the command line; interactively "on" or "off".
bool isFaultFlag(std::string_view name);

// Returns an error text, or nothing when the switch was set. A flag without
// a value is switched on. "off" clears status, text-line and flood-byte.
std::optional<std::string> setFaultSwitch(FaultSwitches& faults, std::string_view name,
                                          std::optional<std::string_view> value);

// Small parsers shared by the command line and the interactive commands
// (numbers: client::parseNumber in tools/board-client/user_text.h).
std::optional<std::uint8_t> parseHexByte(std::string_view text);   // "81" or "0x81"
std::optional<std::uint8_t> parseBits(std::string_view text);      // "1001": bit 0 first
std::string bitsText(std::uint8_t bits);                            // the inverse, four characters

}  // namespace kestrova::boardsim
