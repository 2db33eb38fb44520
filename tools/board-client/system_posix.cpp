/*
 * Waits for a descriptor until it is ready, a deadline passes or SIGINT or SIGTERM arrives, and
 * supplies clock and error texts on POSIX systems. The signal handler sets a flag and writes to a
 * pipe that waitFor() polls beside the caller's descriptor, so a signal landing between the flag
 * check and poll() still ends the wait. catchInterrupts() has to run first to install the handler.
 * Nothing clears the flag or drains the pipe, so after one interrupt later waits return
 * Interrupted at once.
 */
#include "tools/board-client/system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace kestrova::client::os {

namespace {

volatile std::sig_atomic_t interruptFlag = 0;
int wakeRead = -1;
int wakeWrite = -1;

extern "C" void onInterrupt(int)
{
    // write() may change errno, which the code the signal broke into may be about to read.
    const int saved = errno;
    interruptFlag = 1;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

WaitResult waitFor(Waitable descriptor, short events, Deadline deadline)
{
    for (;;) {
        if (interruptFlag) return WaitResult::Interrupted;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return WaitResult::TimedOut;
        // Rounded up, so the wait never ends before the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // poll() skips a negative descriptor, so a wakeRead still at -1 leaves only the caller's
        // descriptor watched.
        pollfd fds[2] = {{static_cast<int>(descriptor), events, 0}, {wakeRead, POLLIN, 0}};
        // A wait longer than INT_MAX ms is cut here, and the loop goes round again for the rest.
        const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(ms, INT_MAX)));
        if (n < 0 && errno != EINTR) return WaitResult::Ready;  // let the caller's own call report it
        // Looked at before the descriptor, so an interrupt wins when both are ready.
        if (fds[1].revents) return WaitResult::Interrupted;
        if (n > 0 && fds[0].revents) return WaitResult::Ready;
    }
}

}  // namespace

void catchInterrupts()
{
    if (wakeRead < 0) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return interruptFlag != 0; }

WaitResult waitReadable(Waitable descriptor, Deadline deadline) { return waitFor(descriptor, POLLIN, deadline); }
WaitResult waitWritable(Waitable descriptor, Deadline deadline) { return waitFor(descriptor, POLLOUT, deadline); }

std::string timeOfDay()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_usec / 1000));
    return text;
}

std::string errorText(int errorNumber) { return std::strerror(errorNumber); }

std::string serialOpenProblem(const std::string& path)
{
    // O_NONBLOCK keeps open() from waiting for a carrier signal, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        std::string text = errorText(e);
        if (e == EACCES || e == EPERM)
            text += " (join the dialout group: sudo usermod -aG dialout $USER, then log in again)";
        if (e == EBUSY) text += " (in use by another program)";
        return text;
    }
    std::string text;
    if (!::isatty(fd))
        text = "not a serial device";
    else if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        text = "in use by another program";
    else
        text = "the serial layer refused it";
    ::close(fd);
    return text;
}

}  // namespace kestrova::client::os
