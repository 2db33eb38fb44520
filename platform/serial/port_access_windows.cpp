#include "platform/serial/port_access.h"

#include "platform/serial/windows_serial_device.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestrova::platform {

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

SerialOpenError openErrorFromSystem(unsigned long code)
{
    SerialOpenFailure reason = SerialOpenFailure::Other;
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: reason = SerialOpenFailure::NoSuchDevice; break;
    // A COM port opens for one program at a time (share mode 0): a second
    // opener is refused access, whoever it is.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: reason = SerialOpenFailure::InUse; break;
    default: break;
    }
    return {reason, windowsErrorText(code)};
}

std::string openFailureText(const SerialOpenError& error)
{
    switch (error.reason) {
    case SerialOpenFailure::NoSuchDevice: return "no such port";
    case SerialOpenFailure::InUse: return "in use by another program";
    case SerialOpenFailure::NotASerialPort: return "not a serial port";
    case SerialOpenFailure::QueuesRefused: return "the port refused its queues";
    case SerialOpenFailure::NoPermission:
    case SerialOpenFailure::Other: break;
    }
    return error.systemText;
}

}  // namespace kestrova::platform
