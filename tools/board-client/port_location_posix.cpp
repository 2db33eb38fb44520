// Ports on POSIX: "COM<n>" by the console's table under /dev, or any device path.
#include "tools/board-client/port_location.h"

#include "platform/serial/com_port_names.h"
#include "platform/serial/system_serial.h"

namespace kestrova::client {

std::string portNamingHelp()
{
    return "a serial port: a device path (/dev/ttyUSB0) or COM1 to\n"
           "                      COM16 by the console's table (COM5 is /dev/ttyUSB0);\n";
}

std::string portNamingHint()
{
    return "a device path (/dev/ttyUSB0) or COM1 to COM16";
}

std::optional<std::string> shownPortName(const std::string& port, std::string&)
{
    if (const auto n = platform::comNumberFromName(port)) {
        const std::string device = platform::serialDevicePathFor(*n);
        if (!device.empty()) return port + " (" + device + ")";
    }
    return port;
}

}  // namespace kestrova::client
