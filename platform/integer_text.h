#pragma once
#include <optional>
#include <string_view>

namespace kestrova::platform {

// A text read as a decimal integer, the one rule for every integer the
// operator types (the spin edits, the target port): leading blanks, an
// optional sign and decimal digits, nothing else, within the 32-bit range.
// Anything else is no integer.
std::optional<int> parseInteger(std::string_view text);

}  // namespace kestrova::platform
