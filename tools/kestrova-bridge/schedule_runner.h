#pragma once
// The schedules' own small thread: sleeps until the next entry (or a minute,
// so that a clock set by hand is seen), hands what is due on, and on a
// board's coming online hands on its catch-up. Needs no broker: the switches
// go to the board's link like every other.
#include "tools/kestrova-bridge/log.h"
#include "tools/kestrova-bridge/schedules.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrova::bridge {

class ScheduleRunner {
public:
    using Hand = std::function<void(const SwitchRequest&)>;
    ScheduleRunner(const std::vector<ScheduleSettings>& schedules, Hand hand);
    ~ScheduleRunner();
    ScheduleRunner(const ScheduleRunner&) = delete;
    ScheduleRunner& operator=(const ScheduleRunner&) = delete;

    void start();  // no thread without schedules
    void stop();
    // From any thread: the board is online (its catch-up follows in this thread).
    void boardOnline(std::size_t board);

private:
    void run();

    Hand hand_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::size_t> online_;  // boards whose catch-up is to come
    Schedules schedules_;              // under lock_
    bool any_;
    std::thread thread_;
};

}  // namespace kestrova::bridge
