#pragma once
// What the tooltip of a serial port entry says: the device behind the COM
// name and whether this user can open it right now. Read each time the port
// list opens, so a board plugged in or a group joined since start shows at once.
#include "platform/serial/port_access.h"

#include <QString>

#include <string>

namespace kestrova::ui {

// "COM5 — /dev/ttyUSB0: present", "...: absent", or "...: not accessible to
// you: join the dialout group (...)"; empty for a port with no device.
QString portTooltip(int comNumber, const std::string& devicePath, platform::PortAccess access);

}  // namespace kestrova::ui
