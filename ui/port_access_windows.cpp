#include "ui/port_access.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestrova::ui {

// On Windows the device path is the COM name itself. A port the system knows
// has a DOS device name; whether another program holds it cannot be told
// without opening it, and any user may open a COM port that is free.
PortAccess portAccessNow(const std::string& devicePath)
{
    if (devicePath.empty()) return PortAccess::Absent;
    char target[512];
    return ::QueryDosDeviceA(devicePath.c_str(), target, sizeof target) != 0 ? PortAccess::Accessible
                                                                             : PortAccess::Absent;
}

}  // namespace kestrova::ui
