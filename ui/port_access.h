#pragma once
// Whether the device behind a port name is there, and whether this user may
// open it. One implementation per system (port_access_posix.cpp,
// port_access_windows.cpp).
#include <string>

#ifndef _WIN32
#include <sys/types.h>
#include <vector>
#endif

namespace kestrova::ui {

enum class PortAccess { Absent, Accessible, NotAccessible };

// For the user running the console, at this moment.
PortAccess portAccessNow(const std::string& devicePath);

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

}  // namespace kestrova::ui
