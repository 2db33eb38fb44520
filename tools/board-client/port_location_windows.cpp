// Ports on Windows: "COM1" ... "COM16", opened by the Win32 layer (which puts
// the \\.\ device prefix before the name, so COM10 and above open too).
// Device paths have no meaning here.
#include "tools/board-client/port_location.h"

#include "platform/serial/com_port_names.h"
#include "platform/serial/system_serial.h"

namespace kestrova::client {

std::string portNamingHelp()
{
    return "a serial port, COM1 to COM16;\n";
}

std::string portNamingHint()
{
    return "COM1 to COM16";
}

std::optional<PortLocation> locatePort(const std::string& port, std::string& error)
{
    if (!platform::comNumberFromName(port)) {
        error = "cannot open " + port + ": on Windows a port is named " + portNamingHint();
        return std::nullopt;
    }
    PortLocation where;
    where.layer = platform::createSystemSerialDeviceLayer();
    where.comName = port;
    where.shownName = port;
    where.problemPath = port;
    return where;
}

}  // namespace kestrova::client
