/*
 * Numbers the links and queues output for descriptors that may refuse part of it, keeping the rest
 * for a later flush.
 */
#include "tools/board-sim/link.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::boardsim {

namespace {
int nextLinkId = 1;
}

Link::Link(std::string name) : id_(nextLinkId++), name_(std::move(name)) {}

void OutputQueue::append(std::span<const std::uint8_t> bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

bool OutputQueue::flush(int fd, bool isSocket)
{
    while (offset_ < bytes_.size()) {
        const std::uint8_t* from = bytes_.data() + offset_;
        const std::size_t size = bytes_.size() - offset_;
        // MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE.
        const ssize_t written = isSocket ? ::send(fd, from, size, MSG_NOSIGNAL) : ::write(fd, from, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            // A full descriptor is no error: the bytes stay queued, empty() turns false, and
            // PtyLink then asks for POLLOUT.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            return false;
        }
        // With 10 bytes queued and 4 taken, the next attempt starts at byte 4.
        offset_ += static_cast<std::size_t>(written);
    }
    bytes_.clear();
    offset_ = 0;
    return true;
}

}  // namespace kestrova::boardsim
