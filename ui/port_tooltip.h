#pragma once
// What the tooltip of a serial port entry says: the device behind the COM
// name and whether this user can open it right now. Read from the file system
// each time the port list opens, so a board plugged in or a group joined since
// start shows at once.
#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova::ui {

enum class PortAccess { Absent, Accessible, NotAccessible };

// Who asks: the permission bits are read for this user and these groups, the
// way the kernel grants an open for reading and writing. Root passes any bits.
struct PortUser {
    uid_t uid = 0;
    std::vector<gid_t> groups;  // the primary group and the supplementary ones

    static PortUser current();
};

PortAccess portAccess(const std::string& devicePath, const PortUser& user);

// "COM5 — /dev/ttyUSB0: present", "...: absent", or "...: not accessible to
// you: join the dialout group (...)"; empty for a port with no device.
QString portTooltip(int comNumber, const std::string& devicePath, PortAccess access);

}  // namespace kestrova::ui
