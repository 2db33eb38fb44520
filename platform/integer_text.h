#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrova::platform {

// Decimal digits alone (no sign, no blanks) read as a number in [min, max]:
// the one digit reader under every number a user types, in the console and
// in the tools (tools/board-client/user_text.h). Nothing for an empty text,
// any other character, or a value outside the range, however many digits.
std::optional<std::int64_t> parseDecimal(std::string_view digits, std::int64_t min, std::int64_t max);

// A text read as a decimal integer, the one rule for every integer the
// operator types (the spin edits, the target port): leading blanks, an
// optional sign and decimal digits, nothing else, within the 32-bit range.
// Anything else is no integer.
std::optional<int> parseInteger(std::string_view text);

}  // namespace kestrova::platform
