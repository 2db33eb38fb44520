/*
 * Runs the schedules on one thread, which loops: it takes the boards reported online, gathers
 * their catch-up and the entries now due, hands these on with the lock released, and sleeps when
 * there was nothing to hand on. boardOnline() and stop() change shared state under the lock and
 * then wake that thread.
 */
#include "tools/kestrova-bridge/schedule_runner.h"

#include <algorithm>
#include <utility>

namespace kestrova::bridge {

using std::chrono::system_clock;

ScheduleRunner::ScheduleRunner(const std::vector<ScheduleSettings>& schedules, Hand hand)
    : hand_(std::move(hand)), schedules_(schedules, system_clock::now()), any_(!schedules.empty())
{
}

ScheduleRunner::~ScheduleRunner() { stop(); }

void ScheduleRunner::start()
{
    if (any_) thread_ = std::thread([this] { run(); });
}

void ScheduleRunner::stop()
{
    {
        // Set under the lock, so the change cannot fall between run()'s test of stopping_ and its
        // going to sleep.
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ScheduleRunner::boardOnline(std::size_t board)
{
    if (!any_) return;
    {
        const std::lock_guard guard(lock_);
        online_.push_back(board);
    }
    wake_.notify_all();
}

void ScheduleRunner::run()
{
    std::unique_lock guard(lock_);
    while (!stopping_) {
        const auto now = system_clock::now();
        std::vector<SwitchRequest> out;
        for (std::size_t board : std::exchange(online_, {}))
            for (const SwitchRequest& r : schedules_.caughtUp(board, now)) out.push_back(r);
        for (const SwitchRequest& r : schedules_.due(now)) out.push_back(r);
        if (!out.empty()) {
            // Handed on unlocked: the bridge may take its time, boards may come online meanwhile.
            guard.unlock();
            for (const SwitchRequest& r : out) hand_(r);
            guard.lock();
            // Handing on took time, so the clock is read afresh before sleeping.
            continue;
        }
        // An entry five minutes off still gives a wait of one minute.
        const auto wait = std::min<system_clock::duration>(schedules_.nextDue() - now, std::chrono::minutes(1));
        wake_.wait_for(guard, wait, [&] { return stopping_ || !online_.empty(); });
    }
}

}  // namespace kestrova::bridge
