#pragma once
// Where the port named by --serial is found on this system: the serial layer
// that opens it and the COM name to open it by. One implementation per
// system: device paths on POSIX (port_location_posix.cpp), COM names on
// Windows (port_location_windows.cpp).
#include "platform/serial/serial_device.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrova::client {

struct PortLocation {
    std::unique_ptr<platform::SerialDeviceLayer> layer;  // opens comName
    std::string comName;      // "COM5"
    std::string shownName;    // the port in messages: "COM5 (/dev/ttyUSB0)", "/dev/serial/by-id/usb-x"
    std::string problemPath;  // what os::serialOpenProblem looks at when the open fails
    std::function<void()> release;  // undoes what locating made (a private link); may be empty
};

// How --serial's PORT is named on this system, for the help text: lines
// indented to the help's second column, the first without its indent.
std::string portNamingHelp();
// The same in a few words, for a usage error: "... names no port: give <this>".
std::string portNamingHint();

// Nothing, with the reason, when port names nothing this system can open.
std::optional<PortLocation> locatePort(const std::string& port, std::string& error);

}  // namespace kestrova::client
