// The safety envelope on a virtual clock against a simulated board: each
// table row is what happens (requests, a silent board, a lost link) and what
// it leads to (the frames the board got, with their times, and the records
// made). A property test throws random commands from every source at an
// interlocked group and checks the board never has two of it ON.
#include "tools/kestrova-bridge/safety_envelope.h"
#include "protocol/frame_codec.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace kestrova;
using namespace kestrova::bridge;
using namespace std::chrono_literals;

namespace {

using Verb = SwitchAction::Verb;
// A command's frame is noted when its exchange starts, so its OK falls 5 ms later. With the
// read-back that follows, the record comes 10 ms after the frame: ON at 100, OK at 105, record at
// 110.
constexpr auto kExchange = 5ms;  // each exchange takes this long on the virtual clock

// A board of 4 relays that takes ON and OFF masks, and the envelope driving it.
struct Rig {
    // Declared before the envelope, so it is destroyed after it. The target in it is only a
    // filled-in setting: the steps go to answer(), not to a socket.
    LinkSettings settings;
    std::unique_ptr<SafetyEnvelope> envelope;
    std::array<bool, 4> relays{};
    bool silent = false;
    bool linkUp = false;
    Time now{};
    std::vector<std::string> seen;  // frames and records, with their times
    // Holds the names both for tickets that ask() hands out and for those the envelope makes for
    // its own commands. A ticket must have its name here before its end is taken, or the record
    // would carry an empty source.
    std::map<Ticket, std::string> who;
    Ticket tickets = 0;
    bool showPolls = false;
    // Called after each frame the board takes, with the relays after it.
    std::function<void(const Step&)> onFrame;

    explicit Rig(BoardSettings board, int pollMs = 1000,
                 std::vector<OwedOff> owed = {})
    {
        settings.name = "bus";
        settings.target = client::TcpTarget{"127.0.0.1", 20108};
        settings.pollMs = pollMs;
        settings.boards = {board};
        envelope = std::make_unique<SafetyEnvelope>(settings, owed);
    }

    long ms(Time t) const { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t - Time{}).count()); }
    void note(const std::string& line) { seen.push_back(std::to_string(ms(now)) + " " + line); }

    // Drains the envelope's events into seen, stamped with the current time. It has to run after
    // each call that can make events and before the clock moves on, or a record would show a later
    // time than the one it belongs to.
    void take()
    {
        for (const PollEvent& e : envelope->takeEvents()) {
            // The envelope's own commands (pulse end, max_on, interlock, on_return) never pass
            // through ask(), so this event is the only place their source can be learned.
            if (e.kind == PollEvent::Kind::OwnCommandQueued) who[e.own.ticket] = e.own.source.text();
            if (e.kind != PollEvent::Kind::CommandEnded) continue;
            std::string line = "record " + who[e.end.ticket] + " " + std::string(outcomeName(e.end.outcome));
            if (!e.end.reason.empty()) line += ": " + e.end.reason;
            note(line);
        }
    }
    void open()
    {
        linkUp = true;
        envelope->linkOpened(now);
        take();
    }
    void lose()
    {
        linkUp = false;
        envelope->linkLost(now);
        take();
    }
    void ask(int relay, Verb verb, std::chrono::milliseconds pulse = 0ms, CommandSource source = {})
    {
        SwitchRequest r;
        r.relay = relay;
        r.action = {verb, pulse};
        r.source = source;
        const Ticket t = ++tickets;
        who[t] = source.text();
        // The ticket is named before the request, because the take() below may already find
        // records made by it. Such records, like a waiting command being replaced, are therefore
        // noted ahead of this request's own refusal.
        const Admission a = envelope->request(r, t, now);
        take();
        if (a.verdict != LinkPoller::Verdict::Queued) note("record " + source.text() + " not queued: " + a.reason);
    }

    // Plays the board for one exchange. It changes the relays for a command, reports them for a
    // state read, and answers any other step with the version bytes.
    client::Exchange answer(const Step& step)
    {
        client::Exchange x;
        if (silent) {
            // A silent board still gets the frame noted, but its relays stay as they were and
            // onFrame is not called. The exchange goes back without a reply, so the envelope can't
            // tell whether the command was taken.
            if (step.what == Step::What::Command) note(std::string(step.on ? "ON " : "OFF ") + std::to_string(step.relay));
            return x;
        }
        // Both this buffer and the static version table must outlive the branches below, since
        // data only points at them until buildFrame() has run.
        std::uint8_t stateBytes[2];
        std::span<const std::uint8_t> data;
        if (step.what == Step::What::Command) {
            relays[step.relay] = step.on;
            note(std::string(step.on ? "ON " : "OFF ") + std::to_string(step.relay));
            if (onFrame) onFrame(step);
        } else if (step.what == Step::What::State) {
            std::uint8_t bits = 0;
            for (int r = 0; r < 4; ++r) bits |= relays[r] ? 1u << r : 0u;
            stateBytes[0] = 0xFF;
            // A clear bit means ON, and the four upper bits stay set as there are no relays behind
            // them. With relays 0 and 2 ON, bits is 0x05 and the byte sent is 0xFA.
            stateBytes[1] = static_cast<std::uint8_t>(~bits | 0xF0);
            data = stateBytes;
            if (showPolls) note("state");
        } else {
            static const std::uint8_t version[] = {'V', '2', '.', '2', '1', 0, 0, 0};
            data = version;
        }
        x.outcome = client::Exchange::Outcome::Reply;
        // The reply repeats byte 1 of the request's frame, so it answers whichever request was
        // sent. For a command, data is empty.
        x.reply = protocol::buildFrame(step.request.frame[1], 0, data);
        return x;
    }

    // Runs the link until the time, one exchange at a time.
    void runUntil(Time until)
    {
        while (now < until) {
            // With the link down no step is asked for, so the clock jumps straight to the end.
            // Pulses and caps that run out meanwhile show up only after the next open().
            if (!linkUp) {
                now = until;
                return;
            }
            const Step step = envelope->next(now);
            // Events made by choosing the step are taken before the exchange, so they bear its
            // start time and own commands are named before they end.
            take();
            if (step.kind == Step::Kind::Wait) {
                // Moves on by at least 1 ms, so a wait whose time has already come can't hold the
                // loop forever, and never past the end asked for.
                now = std::min(until, std::max(step.until, now + 1ms));
                continue;
            }
            const client::Exchange x = answer(step);
            // The clock moves between answer() and finished(): the frame is noted at the start and
            // the envelope learns of the reply at the end. An exchange begun just before the limit
            // runs over it by up to 5 ms.
            now += kExchange;
            envelope->finished(step, x, now);
            take();
        }
    }
    void runFor(std::chrono::milliseconds d) { runUntil(now + d); }
};

// The first value is the pulse in milliseconds, the second an ON cap in seconds, where 2 shows up
// in the records as max_on of 2000 ms. Zero means the relay has none.
RelaySafety pulse(int ms) { return {ms, 0, RelaySafety::OnReturn::Leave, 0}; }

BoardSettings gate(std::array<RelaySafety, 4> safety = {}, std::vector<InterlockSettings> groups = {})
{
    BoardSettings board;
    board.name = "gate";
    board.safety = safety;
    board.interlocks = std::move(groups);
    return board;
}

}  // namespace

TEST(SafetyEnvelope, APulseEndsOnTimeFromTheBoardsOkWhateverPollsComeBetween)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> run;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"a pulse topic's 800 ms with polls in between (every 250 ms)",
         [](Rig& rig) {
             rig.showPolls = true;
             // The first 100 ms let the start-up reads finish, and clearing seen afterwards leaves
             // only what the row itself causes. The rows' times therefore begin at 100.
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(0, Verb::Pulse, 800ms);
             // The pulse is measured from OK to OK: the ON is confirmed at 105, so the OFF leaves
             // at 900 to be confirmed at 905. The read-backs at 105 and 905 don't shift the polls,
             // which stay on multiples of 250.
             rig.runFor(1000ms);
         },
         {"100 ON 0", "105 state", "110 record mqtt done: pulse of 800 ms", "250 state", "500 state", "750 state",
          "900 OFF 0", "905 state", "910 record pulse done: pulse of 800 ms ended: ON for 800 ms at the board",
          "1000 state"}},
        {"an ON during a pulse restarts it",
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(1, Verb::On);  // relay 1 has pulse_ms = 300
             rig.runFor(200ms);
             // The second ON comes 200 ms into a 300 ms pulse. The end moves from 400 to 600, and
             // the record counts only from the latest ON.
             rig.ask(1, Verb::On);
             rig.runFor(500ms);
         },
         {"100 ON 1", "110 record mqtt done: pulse of 300 ms", "300 ON 1", "310 record mqtt done: pulse of 300 ms",
          "600 OFF 1", "610 record pulse done: pulse of 300 ms ended: ON for 300 ms at the board"}},
        {"an OFF ends it, nothing owed after",
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(1, Verb::On, 0ms, {CommandSource::Kind::Rule, "bell"});
             rig.runFor(100ms);
             rig.ask(1, Verb::Off, 0ms, {CommandSource::Kind::Schedule, "night"});
             rig.runFor(1000ms);
             EXPECT_TRUE(rig.envelope->owedOffs().empty());
         },
         {"100 ON 1", "110 record rule:bell done: pulse of 300 ms", "200 OFF 1", "210 record schedule:night done: pulse of 300 ms ended: ON for 100 ms at the board"}},
        {"a relay switched ON by another tool is pulsed from the poll that finds it",
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             // Changed behind the envelope's back at 100. The poll at 250 reports it at 255, the
             // OFF goes at 255 + 300 = 555, and its OK at 560 gives the 305 ms in the record.
             rig.relays[1] = true;
             rig.runFor(700ms);
         },
         {"555 OFF 1", "565 record pulse done: pulse of 300 ms ended: found ON 305 ms before"}},
    };
    for (const Case& c : cases) {
        // Each row gets its own Rig, so the clock, the tickets and the relays start afresh and no
        // row depends on the one before.
        Rig rig(gate({RelaySafety{}, pulse(300), RelaySafety{}, RelaySafety{}}), 250);
        rig.open();
        c.run(rig);
        EXPECT_EQ(rig.seen, c.seen) << c.what;
    }
}

TEST(SafetyEnvelope, AnInterlockedGroupSwitchesOverOrRefusesAndNeverSendsTwoOn)
{
    // The third value is the dead time in milliseconds. It runs from the read-back that shows the
    // other relay OFF: 110 + 200 = 310 for the ON in the first row.
    const InterlockSettings upDown{{0, 1}, InterlockSettings::Mode::SwitchOver, 200, 0};
    const InterlockSettings refusing{{0, 1}, InterlockSettings::Mode::Refuse, 0, 0};
    struct Case {
        const char* what;
        InterlockSettings group;
        std::function<void(Rig&)> run;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"switch-over: the other OFF, read back, the dead time, then the ON", upDown,
         [](Rig& rig) {
             rig.relays[1] = true;
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(0, Verb::On);
             rig.runFor(500ms);
         },
         {"100 OFF 1", "110 record interlock done: found ON when the bridge started", "310 ON 0", "320 record mqtt done"}},
        {"a newer command replaces the waiting one", upDown,
         [](Rig& rig) {
             rig.relays[1] = true;
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(0, Verb::On);
             rig.runFor(50ms);
             // Relay 1 is the one just switched OFF, yet its new ON still waits for the dead time.
             // That time keeps running from 110 and is not restarted by the newer command, so the
             // ON goes at 310 and not at 350.
             rig.ask(1, Verb::On, 0ms, {CommandSource::Kind::Rule, "up"});
             rig.runFor(500ms);
         },
         {"100 OFF 1", "110 record interlock done: found ON when the bridge started",
          "150 record mqtt refused: interlock 0,1: replaced by a newer command (relay 1 ON)", "310 ON 1",
          "320 record rule:up done"}},
        {"a pulse inside the group, ended by a switch-over to the other relay", upDown,
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(0, Verb::Pulse, 1000ms);
             rig.runFor(300ms);
             // The switch-over takes over the pulse's end: OFF at 400, read back at 410, ON at
             // 610. The run goes on past 1100, where the pulse would have ended, to show that no
             // second OFF follows.
             rig.ask(1, Verb::On);
             rig.runFor(2000ms);
         },
         {"100 ON 0", "110 record mqtt done: pulse of 1000 ms", "400 OFF 0",
          "410 record interlock done: pulse of 1000 ms ended: ON for 300 ms at the board", "610 ON 1", "620 record mqtt done"}},
        {"an OFF never touches the other relay, and cancels a waiting ON", upDown,
         [](Rig& rig) {
             rig.relays[1] = true;
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(0, Verb::On);
             rig.runFor(50ms);
             rig.ask(0, Verb::Off);
             // Long enough to pass 310, when the cancelled ON would have been sent.
             rig.runFor(500ms);
         },
         {"100 OFF 1", "110 record interlock done: found ON when the bridge started",
          "150 record mqtt refused: interlock 0,1: replaced by a newer command (relay 0 OFF)", "150 OFF 0",
          "160 record mqtt done"}},
        {"refuse: nothing sent while the other is ON", refusing,
         [](Rig& rig) {
             rig.relays[1] = true;
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(0, Verb::On);
             rig.runFor(100ms);
         },
         {"100 record mqtt not queued: interlock 0,1: relay 1 is ON"}},
        {"two found ON (an outside change): the whole group OFF", upDown,
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             // Set at 100, but seen only by the poll at 1000, whose reply comes at 1005. The two
             // OFFs go one after the other, each with its read-back, so their OKs at 1010 and 1020
             // are 5 and 15 ms after the finding.
             rig.relays = {true, true, false, false};
             rig.runFor(1000ms);
         },
         {"1005 OFF 1", "1015 record interlock done: found ON 5 ms before", "1015 OFF 0",
          "1025 record interlock done: found ON 15 ms before"}},
    };
    for (const Case& c : cases) {
        Rig rig(gate({}, {c.group}));
        rig.open();
        c.run(rig);
        EXPECT_EQ(rig.seen, c.seen) << c.what;
    }
}

TEST(SafetyEnvelope, AnOwedOffGoesFirstWhenTheLinkOrTheBoardComesBackAndOutlivesTheBridge)
{
    struct Case {
        const char* what;
        std::vector<OwedOff> owedAtStart;
        std::function<void(Rig&)> run;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"the link lost during a pulse and back after its end: the OFF is the first frame", {},
         [](Rig& rig) {
             rig.open();
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(2, Verb::Pulse, 500ms);
             rig.runFor(100ms);
             // The OFF is owed from the time the pulse is running, not only once it is late, so a
             // bridge that stops now could hand it to its next run.
             EXPECT_EQ(rig.envelope->owedOffs(), (std::vector<OwedOff>{{0, 2, CommandSource::Kind::Pulse}}));
             rig.lose();
             rig.runFor(2000ms);
             rig.showPolls = true;
             // The reopening is at 2200, long after the pulse's end at 600. The OFF is confirmed
             // at 2205, 2100 ms after the ON's OK at 105. The exchange between 2210 and 2215 is
             // not a state read and so isn't noted.
             rig.open();
             rig.runFor(100ms);
         },
         {"100 ON 2", "110 record mqtt done: pulse of 500 ms", "2200 OFF 2", "2205 state",
          "2210 record pulse done: pulse of 500 ms ended: ON for 2100 ms at the board", "2215 state"}},
        {"the board silent past the pulse's end: the OFF right after the poll that finds it", {},
         [](Rig& rig) {
             rig.open();
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(2, Verb::Pulse, 500ms);
             rig.runFor(100ms);
             rig.silent = true;
             rig.runFor(5000ms);
             rig.silent = false;
             rig.showPolls = true;
             rig.runFor(6000ms);
         },
         // The silent board is tried again on its back-off (1, 2, 4 s ...): the
         // try at 9.2 s finds it, and the owed OFF goes before any other read.
         {"100 ON 2", "110 record mqtt done: pulse of 500 ms", "600 OFF 2" /* not taken: the board is silent */,
          "610 record pulse timeout: no reply", "9205 OFF 2", "9210 state",
          "9215 record pulse done: pulse of 500 ms ended: ON for 9105 ms at the board", "9215 state", "10200 state"}},
        {"a former run's owed OFF: the first frame on the link", {{0, 3, CommandSource::Kind::MaxOn}},
         [](Rig& rig) {
             rig.relays[3] = true;
             rig.showPolls = true;
             // These rows open the link themselves, because some must set the relays or showPolls
             // first to catch what happens at time 0.
             rig.open();
             rig.runFor(100ms);
         },
         {"0 OFF 3", "5 state", "10 record max_on done: owed by the bridge's last run", "15 state"}},
        {"a pulse relay found ON at start: OFF at once", {},
         [](Rig& rig) {
             // The relay's state is known only after two exchanges, at 10, and the OFF goes at
             // that moment. How long it has been ON is unknown, so no further pulse time is
             // granted.
             rig.relays[1] = true;
             rig.open();
             rig.runFor(100ms);
         },
         {"10 OFF 1", "20 record pulse done: pulse of 300 ms ended: found ON when the bridge started"}},
    };
    for (const Case& c : cases) {
        Rig rig(gate({RelaySafety{}, pulse(300), RelaySafety{}, RelaySafety{}}), 1000, c.owedAtStart);
        c.run(rig);
        EXPECT_EQ(rig.seen, c.seen) << c.what;
        // Whatever path a row took, the confirmed OFF must have cleared the debt, or the next run
        // would send it again.
        EXPECT_TRUE(rig.envelope->owedOffs().empty()) << c.what;
    }
}

TEST(SafetyEnvelope, ALatchingRelayIsSwitchedOffOnceItsOnTimeCapIsReached)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> run;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"ON, then left: OFF at the cap, counted from the board's OK",
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(2, Verb::On);
             rig.runFor(3000ms);
         },
         {"100 ON 2", "110 record mqtt done", "2100 OFF 2",
          "2110 record max_on done: max_on of 2000 ms ended: ON for 2000 ms at the board"}},
        {"an OFF before the cap: nothing owed after",
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             rig.ask(2, Verb::On);
             rig.runFor(1000ms);
             rig.ask(2, Verb::Off);
             // Runs to 4100, well past 2100 where the cap would have struck, so a cap left behind
             // by the OFF would show as an extra frame.
             rig.runFor(3000ms);
         },
         {"100 ON 2", "110 record mqtt done", "1100 OFF 2",
          "1110 record mqtt done: max_on of 2000 ms ended: ON for 1000 ms at the board"}},
        {"switched ON by another tool: capped from the poll that finds it",
         [](Rig& rig) {
             rig.runFor(100ms);
             rig.seen.clear();
             rig.relays[2] = true;
             rig.runFor(3000ms);
         },
         // Polls every second: found at 1 s, OFF 2 s after that poll.
         {"3005 OFF 2", "3015 record max_on done: max_on of 2000 ms ended: found ON 2005 ms before"}},
    };
    for (const Case& c : cases) {
        Rig rig(gate({RelaySafety{}, RelaySafety{}, RelaySafety{0, 2, RelaySafety::OnReturn::Leave, 0}, RelaySafety{}}),
                1000);
        rig.open();
        c.run(rig);
        EXPECT_EQ(rig.seen, c.seen) << c.what;
        EXPECT_TRUE(rig.envelope->owedOffs().empty()) << c.what;
    }
}

TEST(SafetyEnvelope, ABoardThatComesBackIsPutAsOnReturnSaysOncePerMinute)
{
    using R = RelaySafety::OnReturn;
    // Relay 3 is the control: it changes over the power cycle too, but with Leave it must get no
    // frame.
    Rig rig(gate({RelaySafety{0, 0, R::Last, 0}, RelaySafety{0, 0, R::Off, 0}, RelaySafety{0, 0, R::On, 0},
                  RelaySafety{0, 0, R::Leave, 0}}));
    // Relay 0 being ON here is what Last has to bring back after the power cycle.
    rig.relays = {true, false, true, false};
    rig.open();
    rig.runFor(100ms);
    EXPECT_TRUE(rig.seen.empty()) << "a bridge's start is not a return";
    // A power cycle: everything OFF but relay 1, which came up ON.
    const auto powerCycle = [&] {
        rig.silent = true;
        rig.runFor(5000ms);
        // Each of relays 0 to 2 comes back opposite to what its setting wants, so all three need a
        // command: ON, OFF and ON, 10 ms apart with their read-backs.
        rig.relays = {false, true, false, true};  // relay 3: leave
        rig.silent = false;
        rig.runFor(1000ms);
    };
    powerCycle();
    // Found again by its try at 6 s (a version read, then its state).
    EXPECT_EQ(rig.seen, (std::vector<std::string>{"6015 ON 0", "6025 record on_return done", "6025 OFF 1",
                                                  "6035 record on_return done", "6035 ON 2", "6045 record on_return done"}));
    rig.seen.clear();
    powerCycle();
    // The second return is about 6 s after the first, within the minute. Three lines, all of them
    // refusals, also prove that no ON or OFF frame was sent.
    EXPECT_EQ(rig.seen.size(), 3u);
    for (const std::string& line : rig.seen) EXPECT_NE(line.find("refused: one return action"), std::string::npos) << line;
}

TEST(SafetyEnvelope, RandomCommandsFromEverySourceNeverLeaveTwoOfAGroupOnAtTheBoard)
{
    using Kind = CommandSource::Kind;
    const Kind kinds[] = {Kind::Mqtt, Kind::Rule, Kind::Schedule, Kind::OnReturn};
    for (const auto mode : {InterlockSettings::Mode::SwitchOver, InterlockSettings::Mode::Refuse}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937 random(seed);
            // Plain modulo on the generator keeps a run repeatable from its seed, which the
            // failure messages print.
            const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
            using R = RelaySafety::OnReturn;
            // Mixes the features that switch relays by themselves: relay 1 pulses for 400 ms,
            // relay 2 is capped at 2 s, and relays 0 to 2 have return actions. Relay 3 is outside
            // the group and may be ON beside any of them.
            Rig rig(gate({RelaySafety{0, 0, R::Last, 0}, RelaySafety{400, 0, R::On, 0}, RelaySafety{0, 2, R::Last, 0},
                          RelaySafety{}},
                         {InterlockSettings{{0, 1, 2}, mode, pick(3) * 50, 0}}),
                     100 + pick(4) * 100);
            std::string broken;
            int ons = 0;
            rig.onFrame = [&](const Step& step) {
                ons += step.on;
                // The relays already include this frame, so a sum above 1 means this ON joined
                // another. Only the first break is kept, and it ends the loop below.
                if (step.on && rig.relays[0] + rig.relays[1] + rig.relays[2] > 1 && broken.empty())
                    broken = "ON " + std::to_string(step.relay) + " at " + std::to_string(rig.ms(rig.now));
            };
            rig.open();
            for (int n = 0; n < 500 && broken.empty(); ++n) {
                // A lost link stays down for some rounds, so commands are also asked while there
                // is no link.
                if (!rig.linkUp && pick(3) == 0) rig.open();
                switch (pick(30)) {
                case 0: rig.lose(); break;
                case 1: rig.silent = !rig.silent; break;
                case 2:
                // Outside changes only ever switch OFF. An outside ON could put two of the group
                // ON without any fault of the envelope, and the check would blame it for that.
                case 3: rig.relays[pick(4)] = false; break;  // an outside OFF
                default: {
                    const Verb verbs[] = {Verb::On, Verb::Off, Verb::Toggle, Verb::Pulse};
                    rig.ask(pick(4), verbs[pick(4)], std::chrono::milliseconds(20 + pick(600)), {kinds[pick(4)], "x"});
                }
                }
                // May be 0 ms, in which case the next command comes at the same instant, before
                // anything could be sent.
                rig.runFor(std::chrono::milliseconds(pick(700)));
            }
            EXPECT_EQ(broken, "") << "seed " << seed;
            // Guards against an empty pass: if nearly every command were refused or lost, the
            // check above would hold without having tested anything.
            EXPECT_GT(ons, 20) << "seed " << seed << ": too few ONs to tell";
        }
    }
}
