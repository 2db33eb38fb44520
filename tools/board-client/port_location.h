#pragma once
// How --serial names a port on this system. One implementation per system:
// device paths and COM names on POSIX (port_location_posix.cpp), COM names on
// Windows (port_location_windows.cpp). The serial layer opens either kind.
#include <optional>
#include <string>

namespace kestrova::client {

// How --serial's PORT is named on this system, for the help text: lines
// indented to the help's second column, the first without its indent.
std::string portNamingHelp();
// The same in a few words, for a usage error: "--serial must be <this>, not ...".
std::string portNamingHint();

// The port as messages name it: "COM5 (/dev/ttyUSB0)", "/dev/serial/by-id/usb-x".
// Nothing, with the reason, when port names nothing this system can open.
std::optional<std::string> shownPortName(const std::string& port, std::string& error);

}  // namespace kestrova::client
