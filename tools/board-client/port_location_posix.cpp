// Ports on POSIX: "COM<n>" by the console's table under /dev, a device path
// whose file name is in the table under its own directory, and any other
// device path through a private directory holding a link of a table name to it.
#include "tools/board-client/port_location.h"

#include "platform/serial/com_port_names.h"
#include "platform/serial/system_serial.h"
#include "tools/board-client/system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <unistd.h>

namespace kestrova::client {

namespace {

using namespace kestrova::platform;

// The COM number whose table entry is this device file name ("ttyUSB0" -> 5).
std::optional<int> comNumberOfDeviceName(const std::string& name)
{
    for (int n = 1; n <= kHighestComNumber; ++n)
        if (posixDeviceNameFor(n) == name) return n;
    return std::nullopt;
}

// A private new directory holding a symbolic link `name` to the file at path
// (made absolute). Empty, with the reason, on failure.
std::string makeLinkDirectory(const std::string& path, const std::string& name, std::string& reason)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) {
        reason = os::errorText(errno);
        return {};
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kestrova-cli-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        reason = "cannot make a directory for the port: " + os::errorText(errno);
        return {};
    }
    if (::symlink(resolved, (pattern + "/" + name).c_str()) != 0) {
        reason = "cannot link the port: " + os::errorText(errno);
        ::rmdir(pattern.c_str());
        return {};
    }
    return pattern;
}

}  // namespace

std::string portNamingHelp()
{
    return "a serial port: a device path (/dev/ttyUSB0) or COM1 to\n"
           "                      COM16 by the console's table (COM5 is /dev/ttyUSB0);\n";
}

std::string portNamingHint()
{
    return "a device path (/dev/ttyUSB0) or COM1 to COM16";
}

std::optional<PortLocation> locatePort(const std::string& port, std::string& error)
{
    PortLocation where;
    where.comName = port;
    where.shownName = port;
    if (const auto n = comNumberFromName(port)) {
        where.layer = createSystemSerialDeviceLayer();
        where.problemPath = where.layer->devicePathFor(*n);
        if (!where.problemPath.empty()) where.shownName = port + " (" + where.problemPath + ")";
        return where;
    }
    where.problemPath = port;
    const auto slash = port.rfind('/');
    const std::string directory = slash == 0 ? "/" : port.substr(0, slash);
    const std::string name = port.substr(slash + 1);
    if (const auto n = comNumberOfDeviceName(name)) {
        where.layer = createSystemSerialDeviceLayer(directory);
        where.comName = "COM" + std::to_string(*n);
        return where;
    }
    const std::string linkName = posixDeviceNameFor(1);
    std::string reason;
    const std::string linkDirectory = makeLinkDirectory(port, linkName, reason);
    if (linkDirectory.empty()) {
        error = "cannot open " + port + ": " + reason;
        return std::nullopt;
    }
    where.layer = createSystemSerialDeviceLayer(linkDirectory);
    where.comName = "COM1";
    where.release = [linkDirectory, linkName] {
        ::unlink((linkDirectory + "/" + linkName).c_str());
        ::rmdir(linkDirectory.c_str());
    };
    return where;
}

}  // namespace kestrova::client
