#pragma once
// The fixed table by which the POSIX backend gives each of "COM1" ... "COM16"
// a tty device, so a port keeps its name from one machine to the next.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

inline constexpr int kHighestComNumber = 16;

// "COM5" -> 5; nothing for any other text, "COM0", "COM05" or "COM17".
std::optional<int> comNumberFromName(std::string_view name);

// The tty device file name of COM<comNumber> ("ttyUSB0" for 5); empty outside 1..16.
std::string posixDeviceNameFor(int comNumber);

}  // namespace kestrova::platform
