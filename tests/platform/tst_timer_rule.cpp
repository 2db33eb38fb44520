// The window timer's rule, on the virtual clock: setting a value it already
// holds changes nothing, a change restarts the count, 1000 ms unless told.
#include "testing/sim_platform.h"
#include "testing/table_rows.h"
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace kestrova::platform;
using kestrova::testing::SimPlatform;

namespace {

// Plays each row as a script against one TTimer on a simulated clock and compares the times at
// which it ticked with the row's text. A step's time is absolute, so the loop first advances the
// clock to it, during which due ticks call the handler, and then acts on the timer. Steps must
// stand in ascending time order, since the clock is moved by the difference to the present. After
// the last step the clock runs on to 3500 ms.
struct TimerRow : kestrova::testing::TableRow {
    std::vector<std::string> steps;  // "<ms> enable|disable|interval <ms>"
    std::string ticks;               // ticks seen up to 3500 ms
};

class TicksFollowTheTimerRule : public ::testing::TestWithParam<TimerRow> {};

TEST_P(TicksFollowTheTimerRule, upTo3500Ms)
{
    SimPlatform platform;
    TTimer timer(platform);
    std::string seen;
    // Joins the times with single spaces and none in front, so ticks at 1000 and 2000 read "1000
    // 2000" and no tick leaves the text empty.
    timer.OnTimer = [&] { seen += (seen.empty() ? "" : " ") + std::to_string(platform.now()); };

    for (const std::string& step : GetParam().steps) {
        std::istringstream words(step);
        std::int64_t at = 0;
        std::string action;
        words >> at >> action;
        platform.advance(at - platform.now());
        if (action == "enable") {
            timer.setEnabled(true);
        } else if (action == "disable") {
            timer.setEnabled(false);
        } else {
            int interval = 0;
            words >> interval;
            timer.setInterval(interval);
        }
    }
    platform.advance(3500 - platform.now());

    EXPECT_EQ(seen, GetParam().ticks);
}

// Enabled at 0 and given an interval of 700 at 600, the timer ticks at 1300, 2000, 2700 and 3400;
// the next tick, at 4100, lies past the end.
INSTANTIATE_TEST_SUITE_P(
    Timer, TicksFollowTheTimerRule,
    ::testing::Values(
        TimerRow{{"idle at start"}, {}, ""},
        TimerRow{{"1000 ms unless told"}, {"0 enable"}, "1000 2000 3000"},
        TimerRow{{"enabling again changes nothing"}, {"0 enable", "600 enable"}, "1000 2000 3000"},
        TimerRow{{"the same interval changes nothing"}, {"0 enable", "600 interval 1000"}, "1000 2000 3000"},
        TimerRow{{"a new interval restarts the count"}, {"0 enable", "600 interval 700"}, "1300 2000 2700 3400"},
        TimerRow{{"off and on restarts the count"}, {"0 enable", "600 disable", "600 enable"}, "1600 2600"},
        TimerRow{{"disabled stays silent"}, {"0 enable", "1500 disable"}, "1000"},
        TimerRow{{"an interval set while idle counts from the enabling"}, {"0 interval 1500", "400 enable"},
                 "1900 3400"},
        TimerRow{{"enabled with interval 0 starts nothing"}, {"0 interval 0", "0 enable"}, ""},
        TimerRow{{"then a non-zero interval starts it"}, {"0 interval 0", "0 enable", "500 interval 2000"}, "2500"}),
    kestrova::testing::rowName);

}  // namespace
