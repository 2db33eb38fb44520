#pragma once
#include <optional>
#include <string_view>

namespace kestrova::platform {

// A text read as a decimal integer: an optional sign and digits, nothing else,
// within the 32-bit range. Anything else is no integer.
std::optional<int> parseInteger(std::string_view text);

}  // namespace kestrova::platform
