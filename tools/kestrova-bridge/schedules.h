#pragma once
// When the [[schedule]]s fire, in the machine's local time (TZ,
// /etc/localtime, through the C library). An entry fires at the first
// instant whose local time is at or past its time on one of its days: a time
// a clock change skips fires when the clock jumps past it, one that comes
// twice fires at the first, once. Between entries nothing is asserted again,
// so a command from elsewhere holds until the next entry. Pure: the caller
// passes the time in (tests use a virtual clock and a TZ of their own).
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/switch_request.h"

#include <chrono>
#include <optional>
#include <vector>

namespace kestrova::bridge {

using WallTime = std::chrono::system_clock::time_point;

// The instant a schedule at secondOfDay fires on the local date day.
WallTime firingOn(std::chrono::year_month_day day, int secondOfDay);
// The first firing of schedule strictly after after.
WallTime nextFiring(const ScheduleSettings& schedule, WallTime after);

class Schedules {
public:
    // Each entry waits for its first firing after now.
    Schedules(std::vector<ScheduleSettings> schedules, WallTime now);

    // The entries whose time has come by now, each then waiting for its next
    // firing after now (a clock set forward by days fires an entry once).
    std::vector<SwitchRequest> due(WallTime now);
    // When due() next has something; WallTime::max() without entries.
    WallTime nextDue() const;

    // The board is online (first after start, or back): for each of its
    // relays, the latest of today's entries already past, when that entry
    // has catch_up. Entries without it still count as latest, so a later
    // entry without catch_up keeps an earlier one with it from coming back.
    std::vector<SwitchRequest> caughtUp(std::size_t board, WallTime now) const;

private:
    struct Entry {
        ScheduleSettings schedule;
        WallTime next;
    };
    std::vector<Entry> entries_;
};

}  // namespace kestrova::bridge
