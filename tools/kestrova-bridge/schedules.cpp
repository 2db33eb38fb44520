#include "tools/kestrova-bridge/schedules.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <utility>

namespace kestrova::bridge {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::system_clock;
using std::chrono::year_month_day;

// Local time as a count of seconds that only grows while the clock does not
// change: the local date's days since 1970 and the second into that day.
std::int64_t wallSeconds(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    const year_month_day date{std::chrono::year(local.tm_year + 1900), std::chrono::month(local.tm_mon + 1),
                              std::chrono::day(local.tm_mday)};
    const std::int64_t day = sys_days(date).time_since_epoch().count();
    return day * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

std::int64_t wallSeconds(year_month_day day, int secondOfDay)
{
    return sys_days(day).time_since_epoch().count() * 86400 + secondOfDay;
}

year_month_day localDate(WallTime time)
{
    const std::time_t t = system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    return {std::chrono::year(local.tm_year + 1900), std::chrono::month(local.tm_mon + 1),
            std::chrono::day(local.tm_mday)};
}

bool onDay(const ScheduleSettings& s, year_month_day day)
{
    return s.days[std::chrono::weekday(sys_days(day)).c_encoding()];
}

}  // namespace

WallTime firingOn(year_month_day day, int secondOfDay)
{
    const std::int64_t wanted = wallSeconds(day, secondOfDay);
    std::tm asked{};
    asked.tm_year = static_cast<int>(day.year()) - 1900;
    asked.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    asked.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    asked.tm_hour = secondOfDay / 3600;
    asked.tm_min = secondOfDay / 60 % 60;
    asked.tm_sec = secondOfDay % 60;
    // The time as standard and as summer time: each is real when the clock
    // shows it then; a time that comes twice is both, and the first counts.
    std::optional<std::time_t> first;
    for (int dst : {0, 1}) {
        std::tm tm = asked;
        tm.tm_isdst = dst;
        const std::time_t t = std::mktime(&tm);
        if (t != static_cast<std::time_t>(-1) && wallSeconds(t) == wanted && (!first || t < *first)) first = t;
    }
    if (first) return system_clock::from_time_t(*first);
    // A time the clock skipped: the first instant at or past it, found
    // between hours on either side (no clock changes twice within them).
    std::tm tm = asked;
    tm.tm_isdst = -1;
    std::time_t low = std::mktime(&tm) - 6 * 3600;
    std::time_t high = low + 12 * 3600;
    while (low < high) {
        const std::time_t middle = low + (high - low) / 2;
        if (wallSeconds(middle) >= wanted) high = middle;
        else low = middle + 1;
    }
    return system_clock::from_time_t(low);
}

WallTime nextFiring(const ScheduleSettings& schedule, WallTime after)
{
    const sys_days today{localDate(after)};
    // From yesterday (an instant early in the day may still be before
    // yesterday's entry when the clock fell back) to a week on.
    for (int k = -1; k <= 8; ++k) {
        const year_month_day day{today + days(k)};
        if (!onDay(schedule, day)) continue;
        const WallTime t = firingOn(day, schedule.secondOfDay);
        if (t > after) return t;
    }
    return WallTime::max();  // no days: the loader refuses that
}

Schedules::Schedules(std::vector<ScheduleSettings> schedules, WallTime now)
{
    for (ScheduleSettings& s : schedules) {
        const WallTime next = nextFiring(s, now);
        entries_.push_back({std::move(s), next});
    }
}

std::vector<SwitchRequest> Schedules::due(WallTime now)
{
    std::vector<SwitchRequest> out;
    for (Entry& e : entries_) {
        if (e.next > now) continue;
        const RelayAction& a = e.schedule.action;
        out.push_back({a.board, a.relay, a.action, {CommandSource::Kind::Schedule, e.schedule.name}});
        e.next = nextFiring(e.schedule, now);
    }
    return out;
}

WallTime Schedules::nextDue() const
{
    WallTime next = WallTime::max();
    for (const Entry& e : entries_) next = std::min(next, e.next);
    return next;
}

std::vector<SwitchRequest> Schedules::caughtUp(std::size_t board, WallTime now) const
{
    const year_month_day today = localDate(now);
    std::map<int, std::pair<WallTime, const ScheduleSettings*>> latest;  // by relay
    for (const Entry& e : entries_) {
        const ScheduleSettings& s = e.schedule;
        if (s.action.board != board || !onDay(s, today)) continue;
        const WallTime t = firingOn(today, s.secondOfDay);
        if (t > now) continue;
        auto [slot, fresh] = latest.try_emplace(s.action.relay, t, &s);
        if (!fresh && t >= slot->second.first) slot->second = {t, &s};
    }
    std::vector<SwitchRequest> out;
    for (const auto& [relay, found] : latest) {
        const ScheduleSettings& s = *found.second;
        if (s.catchUp) out.push_back({board, relay, s.action.action, {CommandSource::Kind::Schedule, s.name}});
    }
    return out;
}

}  // namespace kestrova::bridge
