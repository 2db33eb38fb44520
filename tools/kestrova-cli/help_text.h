#pragma once
// The texts of --help: the whole tool, and each command's arguments.
#include <string>

#include "tools/kestrova-cli/options.h"

namespace kestrova::cli {

std::string generalHelp();
std::string commandHelp(Command command);

}  // namespace kestrova::cli
