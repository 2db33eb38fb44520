#pragma once
#include <string>

namespace kestrova::platform {

// The application title: the executable's file name up to its first ".",
// every character after the first in lower case ("/opt/KESTROVA.exe" -> "Kestrova").
std::string applicationTitleFromPath(const std::string& executablePath);

}  // namespace kestrova::platform
