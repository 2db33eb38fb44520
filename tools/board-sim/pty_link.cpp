#include "tools/board-sim/pty_link.h"

#include "tools/board-sim/event_loop.h"
#include "tools/board-sim/sudo_user.h"

#include "platform/serial/com_port_names.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kestrova::boardsim {

namespace {

speed_t speedOf(int rate)
{
    switch (rate) {
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

std::string failure(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The console's COM number of a device file name ("ttyUSB0" -> 5), else 0.
int comNumberOf(const std::string& name)
{
    for (int n = 1; n <= platform::kHighestComNumber; ++n)
        if (platform::posixDeviceNameFor(n) == name) return n;
    return 0;
}

// Why the link cannot be made where something else than a link stands. When
// that is a device name of the console's port list (a real adapter holds
// /dev/ttyUSB0), the next free name of the list that the window offers, and
// the COM name it has there.
std::string pathTaken(const std::string& linkPath)
{
    const std::string what = linkPath + " exists and is no symbolic link";
    const auto slash = linkPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : linkPath.substr(0, slash + 1);
    const int taken = comNumberOf(linkPath.substr(folder.size()));
    constexpr int kListed = 14;  // COM1 ... COM14 in the window's list
    if (taken == 0) return what;
    for (int step = 1; step < kListed; ++step) {
        const int n = (taken - 1 + step) % kListed + 1;
        const std::string candidate = folder + platform::posixDeviceNameFor(n);
        struct stat existing{};
        if (lstat(candidate.c_str(), &existing) < 0 && errno == ENOENT)
            return what + " (a real device?); link a free name instead: --link " + candidate + " (\"COM" +
                   std::to_string(n) + "\" in the console)";
    }
    return what;
}

// Linking into /dev needs root; the pseudo-terminal itself does not.
std::string linkFailure(const std::string& linkPath)
{
    const bool denied = errno == EACCES || errno == EPERM;
    std::string text = failure("cannot link " + linkPath);
    if (denied)
        text += " (run it as root, or through sudo; or leave out --link: board-sim --pty alone needs no root and"
                " prints the /dev/pts/N to open)";
    return text;
}

}  // namespace

PtyLink::PtyLink(EventLoop& loop, LinkHandler& handler) : Link("pty"), loop_(loop), handler_(handler) {}

PtyLink::~PtyLink()
{
    removeLink();
    if (master_ >= 0) {
        loop_.unwatch(master_);
        ::close(master_);
    }
    if (slave_ >= 0) ::close(slave_);
}

std::string PtyLink::open(int baudRate, const std::string& linkPath)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return failure("cannot open a pseudo-terminal");
    if (grantpt(master_) < 0 || unlockpt(master_) < 0) return failure("cannot unlock the pseudo-terminal");
    const char* name = ptsname(master_);
    if (!name) return failure("cannot name the pseudo-terminal");
    slavePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return failure("cannot open " + slavePath_);
    termios settings{};
    if (tcgetattr(slave_, &settings) < 0) return failure("cannot read the settings of " + slavePath_);
    cfmakeraw(&settings);
    cfsetispeed(&settings, speedOf(baudRate));
    cfsetospeed(&settings, speedOf(baudRate));
    if (tcsetattr(slave_, TCSANOW, &settings) < 0) return failure("cannot make " + slavePath_ + " raw");

    if (!linkPath.empty()) {
        // A link left behind by an earlier run is replaced; anything else at
        // that path is left alone.
        struct stat existing{};
        if (lstat(linkPath.c_str(), &existing) == 0) {
            if (!S_ISLNK(existing.st_mode)) return pathTaken(linkPath);
            if (::unlink(linkPath.c_str()) < 0) return linkFailure(linkPath);
        }
        if (::symlink(slavePath_.c_str(), linkPath.c_str()) < 0) return linkFailure(linkPath);
        linkPath_ = linkPath;
    }

    if (const auto owner = sudoUser()) {
        if (::chown(slavePath_.c_str(), owner->uid, owner->gid) < 0)
            return failure("cannot give " + slavePath_ + " to the user of sudo");
        // The link itself, not what it points at.
        if (!linkPath_.empty() && ::lchown(linkPath_.c_str(), owner->uid, owner->gid) < 0)
            return failure("cannot give " + linkPath_ + " to the user of sudo");
    }

    return {};
}

void PtyLink::start()
{
    loop_.watch(master_, POLLIN, [this](short revents) { onReady(revents); });
    handler_.linkOpened(*this, slavePath_);
}

void PtyLink::send(std::span<const std::uint8_t> bytes)
{
    output_.append(bytes);
    flush();
}

void PtyLink::setBaudRate(int rate)
{
    termios settings{};
    if (tcgetattr(slave_, &settings) < 0) return;
    cfsetispeed(&settings, speedOf(rate));
    cfsetospeed(&settings, speedOf(rate));
    tcsetattr(slave_, TCSANOW, &settings);
}

void PtyLink::onReady(short revents)
{
    if (revents & POLLIN) {
        std::uint8_t buffer[4096];
        for (;;) {
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0) {
                handler_.linkReceived(*this, std::span(buffer, static_cast<std::size_t>(got)));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            break;  // EAGAIN; EIO cannot last while the slave is held open
        }
    }
    if (revents & POLLOUT) flush();
}

void PtyLink::flush()
{
    // A write error on the master has no remedy: the bytes are dropped.
    if (!output_.flush(master_, false)) output_ = OutputQueue{};
    loop_.setEvents(master_, output_.empty() ? POLLIN : POLLIN | POLLOUT);
}

void PtyLink::removeLink()
{
    if (linkPath_.empty()) return;
    // Only our own link: another run may have taken the path since.
    char target[PATH_MAX];
    const ssize_t length = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (length >= 0 && std::string(target, static_cast<std::size_t>(length)) == slavePath_) ::unlink(linkPath_.c_str());
    linkPath_.clear();
}

}  // namespace kestrova::boardsim
