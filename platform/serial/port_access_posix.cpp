#include "platform/serial/port_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrova::platform {

PortUser PortUser::current()
{
    PortUser user;
    user.uid = geteuid();
    user.groups.push_back(getegid());
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<std::size_t>(count));
        const int got = getgroups(count, more.data());
        if (got > 0) user.groups.insert(user.groups.end(), more.begin(), more.begin() + got);
    }
    return user;
}

// The bits are checked here rather than with access(): access() answers for
// the real user, and a test running as root could not ask it about anyone else.
PortAccess portAccess(const std::string& devicePath, const PortUser& user)
{
    struct stat device {};
    if (devicePath.empty() || stat(devicePath.c_str(), &device) != 0) return PortAccess::Absent;
    if (user.uid == 0) return PortAccess::Accessible;
    mode_t readWrite = S_IROTH | S_IWOTH;
    if (device.st_uid == user.uid)
        readWrite = S_IRUSR | S_IWUSR;
    else if (std::find(user.groups.begin(), user.groups.end(), device.st_gid) != user.groups.end())
        readWrite = S_IRGRP | S_IWGRP;
    return (device.st_mode & readWrite) == readWrite ? PortAccess::Accessible : PortAccess::NotAccessible;
}

PortAccess portAccessNow(const std::string& devicePath) { return portAccess(devicePath, PortUser::current()); }

SerialOpenError openErrorFromSystem(unsigned long code)
{
    const int e = static_cast<int>(code);
    SerialOpenFailure reason = SerialOpenFailure::Other;
    switch (e) {
    case ENOENT:
    case ENODEV:  // a device file whose driver has no device behind it
    case ENXIO:   // a tty whose device is gone (an unplugged adapter's node)
    case ENOTDIR: reason = SerialOpenFailure::NoSuchDevice; break;
    case EBUSY: reason = SerialOpenFailure::InUse; break;  // held with TIOCEXCL
    case EACCES:
    case EPERM: reason = SerialOpenFailure::NoPermission; break;
    case ENOTTY: reason = SerialOpenFailure::NotASerialPort; break;
    default: break;
    }
    return {reason, std::strerror(e)};
}

std::string openFailureText(const SerialOpenError& error)
{
    switch (error.reason) {
    case SerialOpenFailure::NoPermission:
        return error.systemText + " (join the dialout group: sudo usermod -aG dialout $USER, then log in again)";
    case SerialOpenFailure::InUse:
        return error.systemText.empty() ? "in use by another program"
                                        : error.systemText + " (in use by another program)";
    case SerialOpenFailure::NotASerialPort: return "not a serial device";
    case SerialOpenFailure::QueuesRefused: return "the port refused its queues";
    case SerialOpenFailure::NoSuchDevice:
    case SerialOpenFailure::Other: break;
    }
    return error.systemText;
}

}  // namespace kestrova::platform
