#include "tools/board-sim/line_reader.h"

#include "tools/board-sim/event_loop.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kestrova::boardsim {

namespace {
// A longer run without a line end is taken as a line of its own.
constexpr std::size_t kLongestLine = 4096;
}

LineReader::LineReader(EventLoop& loop, int fd, std::function<void(std::string_view)> onLine)
    : loop_(loop), fd_(fd), onLine_(std::move(onLine))
{
    if (fcntl(fd_, F_GETFL) < 0) {
        fd_ = -1;
        return;
    }
    loop_.watch(fd_, POLLIN, [this](short) { onReady(); });
}

LineReader::~LineReader()
{
    stop();
}

void LineReader::onReady()
{
    // One read per wake-up: a terminal or pipe with nothing more would block.
    char buffer[1024];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        if (!pending_.empty()) onLine_(pending_);
        pending_.clear();
        stop();
        return;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
        onLine_(std::string_view(pending_).substr(start, end - start));
    }
    pending_.erase(0, start);
    if (pending_.size() > kLongestLine) {
        onLine_(pending_);
        pending_.clear();
    }
}

void LineReader::stop()
{
    if (fd_ < 0) return;
    loop_.unwatch(fd_);
    fd_ = -1;
}

}  // namespace kestrova::boardsim
