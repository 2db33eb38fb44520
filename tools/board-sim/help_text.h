#pragma once
#include <string_view>

namespace kestrova::boardsim {

// What board-sim --help prints.
std::string_view helpText();

}  // namespace kestrova::boardsim
