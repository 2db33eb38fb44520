#include "platform/serial/posix_serial_device.h"

#include "platform/serial/com_port_names.h"
#include "platform/serial/port_access.h"
#include "platform/serial/system_serial.h"
#include "platform/serial/termios_line_settings.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace kestrova::platform {

namespace {

bool setModemLine(int fd, int line, bool on) { return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0; }

std::string devicePathUnder(const std::string& directory, int comNumber)
{
    const std::string device = posixDeviceNameFor(comNumber);
    return device.empty() ? device : directory + "/" + device;
}

SerialHandle fdToHandle(int fd) { return static_cast<SerialHandle>(static_cast<std::uintptr_t>(fd) + 1); }

}  // namespace

PosixSerialDeviceLayer::PosixSerialDeviceLayer(std::string deviceDirectory)
    : deviceDirectory_(std::move(deviceDirectory))
{
}

PosixSerialDeviceLayer::~PosixSerialDeviceLayer()
{
    while (!open_.empty()) close(open_.begin()->first);
}

std::string PosixSerialDeviceLayer::devicePathFor(int comNumber) const
{
    return devicePathUnder(deviceDirectory_, comNumber);
}

int PosixSerialDeviceLayer::waitableDescriptor(SerialHandle port) const
{
    const auto it = open_.find(port);
    return it == open_.end() ? -1 : it->second.fd;
}

PosixSerialDeviceLayer::OpenPort* PosixSerialDeviceLayer::find(SerialHandle port)
{
    const auto it = open_.find(port);
    return it == open_.end() ? nullptr : &it->second;
}

std::string PosixSerialDeviceLayer::pathOf(const std::string& name) const
{
    if (const auto comNumber = comNumberFromName(name)) return devicePathFor(*comNumber);
    return name;
}

SerialHandle PosixSerialDeviceLayer::open(const std::string& name, SerialOpenError& error)
{
    const std::string path = pathOf(name);
    // O_NONBLOCK: neither the open (waiting for carrier) nor any later read or
    // write may hold up the UI thread.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = openErrorFromSystem(static_cast<unsigned long>(path.empty() ? ENOENT : errno));
        return SerialHandle::None;
    }
    const auto refuse = [&](SerialOpenError why) {
        ::close(fd);
        error = std::move(why);
        return SerialHandle::None;
    };
    if (!::isatty(fd)) return refuse(openErrorFromSystem(ENOTTY));
    // The lock refuses a second opener that TIOCEXCL lets through (one with
    // CAP_SYS_ADMIN); TIOCEXCL refuses programs that do not take the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        return refuse(e == EWOULDBLOCK ? SerialOpenError{SerialOpenFailure::InUse, {}}
                                       : openErrorFromSystem(static_cast<unsigned long>(e)));
    }
    if (::ioctl(fd, TIOCEXCL) != 0) return refuse(openErrorFromSystem(static_cast<unsigned long>(errno)));
    const SerialHandle handle = fdToHandle(fd);
    open_[handle] = OpenPort{.fd = fd};
    CommStatus ignored;
    clearError(handle, ignored);  // errors counted before the open are not ours
    return handle;
}

bool PosixSerialDeviceLayer::setupQueues(SerialHandle port, std::uint32_t, std::uint32_t)
{
    // The kernel sizes a tty's queues itself.
    return find(port) != nullptr;
}

bool PosixSerialDeviceLayer::purge(SerialHandle port, std::uint32_t flags)
{
    const OpenPort* p = find(port);
    if (!p) return false;
    const bool output = flags & (kPurgeTxAbort | kPurgeTxClear);
    const bool input = flags & (kPurgeRxAbort | kPurgeRxClear);
    if (!output && !input) return true;
    return ::tcflush(p->fd, output && input ? TCIOFLUSH : (output ? TCOFLUSH : TCIFLUSH)) == 0;
}

bool PosixSerialDeviceLayer::getLineSettings(SerialHandle port, LineSettings& settings)
{
    const OpenPort* p = find(port);
    termios t{};
    if (!p || ::tcgetattr(p->fd, &t) != 0) return false;

    LineSettings s = lineSettingsOf(t);
    if (int lines = 0; ::ioctl(p->fd, TIOCMGET, &lines) == 0) {
        if (lines & TIOCM_DTR) s.flags |= kLineDtrControlEnable;
        if ((lines & TIOCM_RTS) && !(t.c_cflag & CRTSCTS)) s.flags |= kLineRtsControlEnable;
    }
    settings = s;
    return true;
}

bool PosixSerialDeviceLayer::setLineSettings(SerialHandle port, const LineSettings& settings)
{
    const OpenPort* p = find(port);
    if (!p) return false;

    termios old{};
    if (::tcgetattr(p->fd, &old) != 0) return false;
    termios t = old;
    if (!applyLineSettings(settings, t)) return false;
    if (::tcsetattr(p->fd, TCSANOW, &t) != 0) return false;
    // tcsetattr succeeds when any part of a change took: read it back.
    termios now{};
    if (::tcgetattr(p->fd, &now) != 0 || ::cfgetospeed(&now) != ::cfgetospeed(&t) ||
        (now.c_cflag & kTermiosDecidedCflags) != (t.c_cflag & kTermiosDecidedCflags)) {
        ::tcsetattr(p->fd, TCSANOW, &old);  // the port took only part: keep it as it was
        return false;
    }

    // DTR and RTS follow their controls; a disabled control holds its line low.
    // A pseudo-terminal has no modem lines, and that is no reason to refuse.
    setModemLine(p->fd, TIOCM_DTR, (settings.flags & kLineDtrControlMask) != 0);
    if (!(t.c_cflag & CRTSCTS)) setModemLine(p->fd, TIOCM_RTS, (settings.flags & kLineRtsControlMask) != 0);
    return true;
}

bool PosixSerialDeviceLayer::write(SerialHandle port, const std::uint8_t* data, std::uint32_t count,
                                   std::uint32_t& written)
{
    const OpenPort* p = find(port);
    if (!p) return false;
    written = 0;
    while (written < count) {
        const ssize_t n = ::write(p->fd, data + written, count - written);
        if (n > 0)
            written += static_cast<std::uint32_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;  // output queue full (EAGAIN), or the device is gone
    }
    return true;
}

bool PosixSerialDeviceLayer::read(SerialHandle port, std::uint8_t* buffer, std::uint32_t count,
                                  std::uint32_t& received)
{
    const OpenPort* p = find(port);
    if (!p) return false;
    received = 0;
    if (count == 0) return true;
    for (;;) {
        const ssize_t n = ::read(p->fd, buffer, count);
        if (n > 0) {
            received = static_cast<std::uint32_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing queued is no failure; end of file means the device hung up.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

bool PosixSerialDeviceLayer::clearError(SerialHandle port, CommStatus& status)
{
    OpenPort* p = find(port);
    int queued = 0;
    if (!p || ::ioctl(p->fd, FIONREAD, &queued) != 0) return false;

    std::uint32_t errors = 0;
#if defined(__linux__)
    // Serial drivers count their line errors; a pseudo-terminal keeps no counts.
    if (serial_icounter_struct c{}; ::ioctl(p->fd, TIOCGICOUNT, &c) == 0) {
        ErrorCounts& was = p->counted;
        if (c.frame != was.frame) errors |= kCommErrorFrame;
        if (c.overrun != was.overrun) errors |= kCommErrorOverrun;
        if (c.parity != was.parity) errors |= kCommErrorParity;
        if (c.brk != was.brk) errors |= kCommErrorBreak;
        if (c.buf_overrun != was.bufferOverrun) errors |= kCommErrorRxOver;
        was = {c.frame, c.overrun, c.parity, c.brk, c.buf_overrun};
    }
#endif
    status.errors = errors;
    status.inQueue = queued > 0 ? static_cast<std::uint32_t>(queued) : 0;
    return true;
}

bool PosixSerialDeviceLayer::modemStatus(SerialHandle port, std::uint32_t& status)
{
    const OpenPort* p = find(port);
    int lines = 0;
    if (!p || ::ioctl(p->fd, TIOCMGET, &lines) != 0) return false;  // ENOTTY on a pseudo-terminal
    status = 0;
    if (lines & TIOCM_CTS) status |= kModemCtsOn;
    if (lines & TIOCM_DSR) status |= kModemDsrOn;
    if (lines & TIOCM_RNG) status |= kModemRingOn;
    if (lines & TIOCM_CAR) status |= kModemRlsdOn;
    return true;
}

bool PosixSerialDeviceLayer::escape(SerialHandle port, EscapeFunction function)
{
    const OpenPort* p = find(port);
    if (!p) return false;
    switch (function) {
    case EscapeFunction::SetRts: return setModemLine(p->fd, TIOCM_RTS, true);
    case EscapeFunction::ClrRts: return setModemLine(p->fd, TIOCM_RTS, false);
    case EscapeFunction::SetDtr: return setModemLine(p->fd, TIOCM_DTR, true);
    case EscapeFunction::ClrDtr: return setModemLine(p->fd, TIOCM_DTR, false);
    }
    return false;
}

bool PosixSerialDeviceLayer::close(SerialHandle port)
{
    const OpenPort* p = find(port);
    if (!p) return false;
    const int fd = p->fd;
    open_.erase(port);
    // A pseudo-terminal's slave keeps its exclusive mark while the master
    // lives; lift it so the port can be opened again.
    ::ioctl(fd, TIOCNXCL);
    // Linux releases the descriptor even when close reports EINTR.
    return ::close(fd) == 0 || errno == EINTR;
}

std::unique_ptr<SerialDeviceLayer> createSystemSerialDeviceLayer(const std::string& deviceDirectory)
{
    return std::make_unique<PosixSerialDeviceLayer>(deviceDirectory.empty() ? kDefaultSerialDeviceDirectory
                                                                            : deviceDirectory);
}

std::string serialDevicePathFor(int comNumber) { return devicePathUnder(kDefaultSerialDeviceDirectory, comNumber); }

}  // namespace kestrova::platform
