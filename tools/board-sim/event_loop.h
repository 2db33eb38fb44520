#pragma once
// A small poll() loop: file descriptors with callbacks and one-shot actions
// at points of the monotonic clock. Single-threaded; callbacks may watch,
// unwatch and schedule freely.
//
// Each round polls, dispatches what the poll found, then runs the actions
// that were due when the poll began. An action that comes due later waits
// for one more poll (without waiting), so whatever reached a descriptor
// before it runs has been taken in first, however late the loop itself was.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace kestrova::boardsim {

class EventLoop {
public:
    using FdCallback = std::function<void(short revents)>;

    // Milliseconds of the monotonic clock.
    static std::int64_t now();

    void watch(int fd, short events, FdCallback callback);
    void setEvents(int fd, short events);
    void unwatch(int fd);

    // Runs action once the clock has reached whenMs and the descriptors have
    // been looked at since; equal times run in the order they were scheduled.
    void at(std::int64_t whenMs, std::function<void()> action);

    // Returns after quit() or when nothing is left to wait for.
    void run();
    void quit() { running_ = false; }

private:
    struct Watch {
        std::uint64_t serial;
        short events;
        FdCallback callback;
    };
    void runActionsDueBy(std::int64_t timeMs);

    bool running_ = false;
    std::uint64_t nextSerial_ = 0;
    std::map<int, Watch> watches_;
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> actions_;
};

}  // namespace kestrova::boardsim
