/*
 * Stamps the moment a descriptor turns readable, from a thread of its own. The thread sleeps until
 * arm() raises a flag, then polls and stores the time, so one arming yields at most one stamp. The
 * mutex guards the two flags; the stamp is atomic and is read without it.
 */
#include "readable_watch.h"

#include "clock.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kestrova::bench {

ReadableWatch::ReadableWatch(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
}

ReadableWatch::~ReadableWatch()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    // Joined before the close, because the thread may still be polling the descriptor.
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
}

void ReadableWatch::arm()
{
    readableAt_.store(-1);
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    wake_.notify_one();
}

void ReadableWatch::run()
{
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return armed_ || stop_; });
            if (stop_) return;
            armed_ = false;
        }
        // Short waits, so a stop is seen soon; a reply comes well within them.
        pollfd pfd{fd_, POLLIN, 0};
        while (::poll(&pfd, 1, 50) == 0) {
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
        if (pfd.revents & POLLIN) readableAt_.store(nowMs());
    }
}

}  // namespace kestrova::bench
