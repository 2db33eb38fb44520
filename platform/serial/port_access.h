#pragma once
// What this system says about a port: whether the device behind a name is
// there and whether this user may open it, why an open was refused, and that
// reason in the words the programs show. One implementation per system,
// beside its backend (port_access_posix.cpp, port_access_windows.cpp).
#include "platform/serial/serial_device.h"

#include <string>

#ifndef _WIN32
#include <sys/types.h>
#include <vector>
#endif

namespace kestrova::platform {

enum class PortAccess { Absent, Accessible, NotAccessible };

// For the user running the program, at this moment. devicePath is what
// SerialDeviceLayer::devicePathFor shows: a device file on POSIX, the COM
// name on Windows.
PortAccess portAccessNow(const std::string& devicePath);

// The reason for a system error code met while opening a port: an errno
// value on POSIX, a GetLastError value on Windows; with the system's text.
SerialOpenError openErrorFromSystem(unsigned long code);

// Why a port would not open, as one phrase for the operator: on POSIX the
// system's words, with the dialout hint where permission is missing ("Permission
// denied (join the dialout group: ...)"); on Windows "no such port", "in use by
// another program" or the system's words.
std::string openFailureText(const SerialOpenError& error);

#ifndef _WIN32
// Who asks: the permission bits are read for this user and these groups, the
// way the kernel grants an open for reading and writing. Root passes any bits.
struct PortUser {
    uid_t uid = 0;
    std::vector<gid_t> groups;  // the primary group and the supplementary ones

    static PortUser current();
};

PortAccess portAccess(const std::string& devicePath, const PortUser& user);
#endif

}  // namespace kestrova::platform
