// The bridge's own switches: rules on the inputs each poll reads, and
// schedules in local time on a virtual clock, with the clock changes of a
// central European year (a POSIX TZ rule, so no time zone files are needed).
#include "tools/kestrova-bridge/input_rules.h"
#include "tools/kestrova-bridge/schedules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace kestrova::bridge;
using namespace std::chrono_literals;

namespace {

// Checks the two sources of automatic switching against tables. InputRules is fed one board state
// per poll and must return its requests at the right poll; nextFiring() and Schedules are given
// made-up instants and must return the next firing time, the requests due or the ones to catch up.
// Small builders fill the settings, and shown() turns requests into text so that source, verb,
// board and relay compare as one string. The schedule tests depend on the process-wide TZ
// variable, which has to be set before local times are worked out and is put back afterwards.
RuleSettings rule(const char* name, int input, RuleSettings::Edge edge, int samples, SwitchAction::Verb verb)
{
    RuleSettings r;
    r.name = name;
    r.board = 1;
    r.input = input;
    r.edge = edge;
    r.samples = samples;
    r.action = {2, 3, {verb, 0ms}};
    return r;
}

// "rule:bell on"
std::vector<std::string> shown(const std::vector<SwitchRequest>& requests)
{
    // Indexed by the verb's numeric value, so the words must stay in the enum's order; a verb
    // added there needs its word here or the lookup runs past the end.
    static const char* verbs[] = {"on", "off", "toggle", "pulse"};
    std::vector<std::string> out;
    for (const SwitchRequest& r : requests)
        out.push_back(r.source.text() + " " + verbs[static_cast<int>(r.action.verb)] + " " + std::to_string(r.board) +
                      "." + std::to_string(r.relay));
    return out;
}

// Each poll reads input 0 as the character says ('1' ON, '0' OFF, '-' the
// board lost before it), and expects the rules' requests.
struct Polls {
    const char* what;
    std::vector<RuleSettings> rules;
    std::string inputs;
    // One entry for each character of inputs, '-' included, though the entry of a lost poll is not
    // compared.
    std::vector<std::vector<std::string>> expected;  // per poll
};

}  // namespace

TEST(InputRules, AnEdgeIsAnInputHeldSamplesPollsAfterTheFirstStateRead)
{
    using E = RuleSettings::Edge;
    using V = SwitchAction::Verb;
    // What shown() makes of a rule named r with the action that rule() fixes: board 2, relay 3.
    const std::vector<std::string> on{"rule:r on 2.3"};
    const Polls table[] = {
        {"rising: the first state is no edge, a rise is", {rule("r", 0, E::Rising, 1, V::On)}, "1010",
         {{}, {}, on, {}}},
        {"falling", {rule("r", 0, E::Falling, 1, V::On)}, "0101", {{}, {}, on, {}}},
        {"change: both ways", {rule("r", 0, E::Change, 1, V::On)}, "0100", {{}, on, on, {}}},
        {"three samples: a blip of two polls is no edge, three are one, once", {rule("r", 0, E::Rising, 3, V::On)},
         "0110011110", {{}, {}, {}, {}, {}, {}, {}, on, {}, {}}},
        {"change with three samples: each way needs three equal polls", {rule("r", 0, E::Change, 3, V::On)},
         "0111010000", {{}, {}, {}, on, {}, {}, {}, {}, on, {}}},
        {"a board that returns with its input ON has not seen it rise", {rule("r", 0, E::Rising, 1, V::On)},
         "0-101", {{}, {}, {}, {}, on}},
        {"a board lost mid-count starts afresh", {rule("r", 0, E::Rising, 2, V::On)}, "01-1100",
         {{}, {}, {}, {}, {}, {}, {}}},
        {"another board's input is not this rule's", {[] {
             // rule() ties the rule to board 1, the board the loop below polls, so this row moves
             // it to board 0 to see that the polls leave it alone.
             RuleSettings r = rule("r", 0, E::Change, 1, V::On);
             r.board = 0;
             return r;
         }()},
         "0101", {{}, {}, {}, {}}},
        {"two rules on one input, each its own", {rule("a", 0, E::Rising, 1, V::On), rule("b", 0, E::Falling, 1, V::Toggle)},
         "010", {{}, {"rule:a on 2.3"}, {"rule:b toggle 2.3"}}},
    };
    for (const Polls& p : table) {
        // A fresh object for each row, so neither the first state nor a half-finished count
        // carries over from the row before.
        InputRules rules(p.rules, 1, 2);
        std::size_t poll = 0;
        for (char c : p.inputs) {
            if (c == '-') {
                rules.boardLost(1);
                // A lost poll still uses up its place in expected. In "0-101" the second 1 is poll
                // 4; without this step it would be compared with entry 3.
                ++poll;
                continue;
            }
            // The character drives input 0 alone; the other three inputs stay OFF throughout.
            const auto got = shown(rules.stateRead(1, {c == '1', false, false, false}));
            // Stops the test before the index below could run past a row whose expected list is
            // shorter than its inputs.
            ASSERT_LT(poll, p.expected.size()) << p.what;
            EXPECT_EQ(got, p.expected[poll]) << p.what << ", poll " << poll;
            ++poll;
        }
    }
}

namespace {

// Central European time: summer time from the last Sunday of March at 02:00
// to the last Sunday of October at 03:00.
struct CentralEuropeanTime {
    std::string saved;
    // Tells a TZ that was unset from one that was set but empty; the two mean different zones to
    // the C library, so saved alone could not restore both.
    bool had;
    CentralEuropeanTime()
    {
        const char* tz = std::getenv("TZ");
        had = tz != nullptr;
        // Copied at once, because the setenv that follows may invalidate the pointer getenv
        // returned.
        if (had) saved = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    // Puts the zone back even when an ASSERT leaves the test early, so later tests in the process
    // see the environment they started with.
    ~CentralEuropeanTime()
    {
        if (had) ::setenv("TZ", saved.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
};

// An instant given as UTC: "2026-03-29 01:00:00".
WallTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0)
{
    using namespace std::chrono;
    // Calendar arithmetic on sys_days is in UTC and ignores TZ, so the expected instants do not
    // depend on the zone under test.
    return sys_days(year_month_day(year(y), month(mo), day(d))) + hours(h) + minutes(mi) + seconds(s);
}

ScheduleSettings entry(const char* name, int h, int m, SwitchAction::Verb verb, bool catchUp = false,
                       std::array<bool, 7> days = {true, true, true, true, true, true, true}, int relay = 0)
{
    ScheduleSettings s;
    s.name = name;
    // Seconds since local midnight by the clock on the wall: 22:30 gives 81000.
    s.secondOfDay = h * 3600 + m * 60;
    s.days = days;
    s.action = {0, relay, {verb, 0ms}};
    s.catchUp = catchUp;
    return s;
}

}  // namespace

TEST(Schedules, FiresOnceAtItsLocalTimeThroughBothClockChangesOnItsDays)
{
    // Needs its name: an unnamed temporary would restore the old zone at the end of this very
    // line.
    const CentralEuropeanTime tz;
    using V = SwitchAction::Verb;
    struct Row {
        const char* what;
        ScheduleSettings schedule;
        WallTime after;
        WallTime next;
    };
    // Index 0 is Sunday and index 6 Saturday.
    const std::array<bool, 7> weekdays{false, true, true, true, true, true, false};
    // The result lies strictly after the given instant: asked at 21:30 UTC, exactly when 22:30 CET
    // fires, the third row expects the next day.
    const Row rows[] = {
        {"winter: 22:30 CET is 21:30 UTC", entry("n", 22, 30, V::Off), utc(2026, 1, 15, 12, 0), utc(2026, 1, 15, 21, 30)},
        {"summer: 22:30 CEST is 20:30 UTC", entry("n", 22, 30, V::Off), utc(2026, 7, 15, 12, 0), utc(2026, 7, 15, 20, 30)},
        {"just past today's: tomorrow's", entry("n", 22, 30, V::Off), utc(2026, 1, 15, 21, 30), utc(2026, 1, 16, 21, 30)},
        {"02:30 skipped in spring: at 03:00 CEST, the first valid time", entry("s", 2, 30, V::On),
         utc(2026, 3, 28, 12, 0), utc(2026, 3, 29, 1, 0)},
        {"the day after spring's skip: 02:30 CEST again", entry("s", 2, 30, V::On), utc(2026, 3, 29, 1, 0),
         utc(2026, 3, 30, 0, 30)},
        {"02:30 twice in autumn: the first, in summer time", entry("a", 2, 30, V::On), utc(2026, 10, 24, 12, 0),
         utc(2026, 10, 25, 0, 30)},
        {"and not again an hour later, in winter time", entry("a", 2, 30, V::On), utc(2026, 10, 25, 0, 30),
         utc(2026, 10, 26, 1, 30)},
        {"weekdays from a Friday evening: Monday", entry("w", 7, 0, V::On, false, weekdays), utc(2026, 12, 18, 20, 0),
         utc(2026, 12, 21, 6, 0)},
    };
    for (const Row& r : rows) EXPECT_EQ(nextFiring(r.schedule, r.after), r.next) << r.what;

    // Driven by the clock, the autumn entry fires once on the day its time comes twice.
    Schedules schedules({entry("a", 2, 30, V::On)}, utc(2026, 10, 24, 23, 0));
    std::vector<std::string> fired;
    // Walks minute by minute from 01:00 CEST to 07:00 CET, so both passes of 02:30 are visited, at
    // 00:30 and 01:30 UTC.
    for (WallTime t = utc(2026, 10, 24, 23, 0); t < utc(2026, 10, 25, 6, 0); t += 1min)
        for (const SwitchRequest& r : schedules.due(t)) fired.push_back(r.source.text() + " at " + std::to_string((t - utc(2026, 10, 25, 0, 0)) / 1min));
    EXPECT_EQ(fired, std::vector<std::string>{"schedule:a at 30"});
}

TEST(Schedules, CatchUpAppliesTheLatestOfTodaysPastEntriesPerRelay)
{
    const CentralEuropeanTime tz;
    using V = SwitchAction::Verb;
    // Relay 0 has the morning and night entries, both with catch-up; relay 1 has noon without it
    // and evening with it. All four are on board 0.
    const std::vector<ScheduleSettings> day{entry("morning", 6, 0, V::On, true), entry("night", 22, 30, V::Off, true),
                                            entry("noon", 12, 0, V::Off, false, {true, true, true, true, true, true, true}, 1),
                                            entry("evening", 18, 0, V::On, true, {true, true, true, true, true, true, true}, 1)};
    struct Row {
        const char* what;
        std::vector<ScheduleSettings> schedules;
        WallTime now;
        std::size_t board;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"before any entry: nothing", day, utc(2026, 1, 15, 4, 0), 0, {}},
        {"at 10:00 local: the morning's ON; relay 1's noon entry has no catch-up", day, utc(2026, 1, 15, 9, 0), 0,
         {"schedule:morning on 0.0"}},
        {"at 20:00 local: relay 1's evening entry is the latest", day, utc(2026, 1, 15, 19, 0), 0,
         {"schedule:morning on 0.0", "schedule:evening on 0.1"}},
        {"at 23:00 local: the night's OFF", day, utc(2026, 1, 15, 22, 0), 0,
         {"schedule:night off 0.0", "schedule:evening on 0.1"}},
        {"another board: none of these", day, utc(2026, 1, 15, 22, 0), 1, {}},
        {"a later entry without catch-up keeps an earlier one from coming back",
         {entry("morning", 6, 0, V::On, true), entry("night", 22, 30, V::Off, false)}, utc(2026, 1, 15, 22, 0), 0, {}},
        {"not today's day: nothing", {entry("w", 6, 0, V::On, true, {false, true, true, true, true, true, false})},
         utc(2026, 12, 19, 12, 0), 0, {}},
    };
    for (const Row& r : rows) {
        // Built anew at the row's own instant, as after a start at that time, so no row inherits
        // what another has fired.
        const Schedules schedules(r.schedules, r.now);
        EXPECT_EQ(shown(schedules.caughtUp(r.board, r.now)), r.expected) << r.what;
    }
}
