#include "tools/board-sim/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <poll.h>
#include <vector>

namespace kestrova::boardsim {

std::int64_t EventLoop::now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void EventLoop::watch(int fd, short events, FdCallback callback)
{
    watches_[fd] = Watch{nextSerial_++, events, std::move(callback)};
}

void EventLoop::setEvents(int fd, short events)
{
    if (auto it = watches_.find(fd); it != watches_.end()) it->second.events = events;
}

void EventLoop::unwatch(int fd)
{
    watches_.erase(fd);
}

void EventLoop::at(std::int64_t whenMs, std::function<void()> action)
{
    actions_.emplace(std::make_pair(whenMs, nextSerial_++), std::move(action));
}

void EventLoop::runActionsDueBy(std::int64_t timeMs)
{
    while (running_ && !actions_.empty() && actions_.begin()->first.first <= timeMs) {
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action();
    }
}

void EventLoop::run()
{
    running_ = true;
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> serials;
    while (running_ && (!watches_.empty() || !actions_.empty())) {
        fds.clear();
        serials.clear();
        for (const auto& [fd, w] : watches_) {
            fds.push_back(pollfd{fd, w.events, 0});
            serials.push_back(w.serial);
        }
        const std::int64_t pollBegan = now();
        int timeout = -1;
        if (!actions_.empty()) {
            const std::int64_t wait = actions_.begin()->first.first - pollBegan;
            timeout = wait <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(wait, 60000));
        }
        const int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size() && running_; ++i) {
            if (!fds[i].revents) continue;
            // The watch may have gone, or its descriptor been reused, since
            // the poll began.
            auto it = watches_.find(fds[i].fd);
            if (it == watches_.end() || it->second.serial != serials[i]) continue;
            FdCallback callback = it->second.callback;
            callback(fds[i].revents);
        }
        // Not by the clock now: an action that came due during the poll (or
        // while the loop was held up) waits for the next one, so that a
        // frame gap never cuts off bytes that are already waiting.
        runActionsDueBy(pollBegan);
    }
}

}  // namespace kestrova::boardsim
