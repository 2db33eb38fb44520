// The bridge's logic in-process: a link's polling and commands on a virtual
// clock (replies made up here, no I/O, no sleeping), and the MQTT side
// against a recording broker: what is published when, and which messages
// become commands.
#include "tools/kestrova-bridge/backoff.h"
#include "tools/kestrova-bridge/bridge.h"
#include "tools/kestrova-bridge/instance.h"
#include "tools/kestrova-bridge/link_poller.h"
#include "protocol/frame_codec.h"
#include "testing/recording_mqtt.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <set>

using namespace kestrova;
using namespace kestrova::bridge;
using namespace std::chrono_literals;
using Message = kestrova::testing::RecordingMqtt::Message;

namespace {

// Board order matters here: the poller and the bridge name a board by its index in this list,
// while frames carry its ID. Kitchen is index 0 with ID 1, garage is index 1 with ID 2. The last
// number of each entry is how many polls in a row may go unanswered before the board counts as
// offline, so two here.
LinkSettings twoBoards()
{
    LinkSettings link;
    link.name = "bus";
    link.target = client::TcpTarget{"127.0.0.1", 20108};
    link.pollMs = 250;
    link.boards = {{1, "kitchen", 2}, {2, "garage", 2}};
    return link;
}

// The reply a board gives to step: state (inputs, relays as bits, bit 0 = 0),
// version "V2.21", LEN 0 for a command; or the status given.
client::Exchange reply(const Step& step, std::uint8_t inputs = 0, std::uint8_t relays = 0, std::uint8_t status = 0)
{
    // Byte 1 of a request frame is the board ID. The reply is built with the same ID, so it comes
    // from the board that was asked.
    const std::uint8_t id = step.request.frame[1];
    // Active-low state bytes; a version text padded with zero bytes.
    const std::uint8_t state[] = {static_cast<std::uint8_t>(~inputs | 0xF0), static_cast<std::uint8_t>(~relays | 0xF0)};
    const std::uint8_t version[] = {'V', '2', '.', '2', '1', 0, 0, 0};
    // Stays empty for a relay command and for any non-zero status, so those replies carry no data
    // at all.
    std::span<const std::uint8_t> data;
    // With relays = 0b0100 the second state byte is ~0x04 | 0xF0 = 0xFB, whose cleared bit 2 means
    // relay 2 is on. With relays = 0 it is 0xFF, all off.
    if (status == 0 && step.what == Step::What::State) data = state;
    if (status == 0 && step.what == Step::What::Version) data = version;
    client::Exchange x;
    x.outcome = client::Exchange::Outcome::Reply;
    x.reply = protocol::buildFrame(id, status, data);
    return x;
}

client::Exchange silence()
{
    return {};  // NoReply
}

// "1 version", "2 state", "1 relay 0 ON", "wait 250"
std::string shown(const Step& step, Time start)
{
    // A wait holds an absolute end time, so it is shown relative to start. "wait 250" therefore
    // means 250 ms after start, not 250 ms from the moment next() was called.
    if (step.kind == Step::Kind::Wait)
        return "wait " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(step.until - start).count());
    // The number in front is the ID from the frame, not the board index. A state step is spelled
    // out here, a version step loses the first five characters of its description so that
    // "version" is left, and a command keeps its whole description, such as "relay 2 ON".
    return std::to_string(step.request.frame[1]) + " " + (step.what == Step::What::State ? "state" : step.describe().substr(step.what == Step::What::Version ? 5 : 0));
}

// "0 online ID 1", "1 ended #5 timeout no reply after ON"
std::vector<std::string> kinds(const std::vector<PollEvent>& events)
{
    // Indexed by the numeric value of PollEvent::Kind, so the order must follow that enumeration.
    // A kind added or moved there needs the same change here.
    static const char* names[] = {"online", "offline", "state", "version", "error", "ended"};
    std::vector<std::string> out;
    for (const PollEvent& e : events) {
        // The number in front is the board index, unlike in shown(). That is why the first board's
        // event reads "0 online ID 1" while its request reads "1 version".
        std::string line = std::to_string(e.board) + " " + names[static_cast<int>(e.kind)] + (e.text.empty() ? "" : " " + e.text);
        if (e.kind == PollEvent::Kind::CommandEnded) {
            line += " #" + std::to_string(e.end.ticket) + " " + std::string(outcomeName(e.end.outcome));
            if (!e.end.reason.empty()) line += " " + e.end.reason;
            // The end carries an optional relay state. Without one nothing is appended, which
            // keeps "state unknown" apart from "after OFF".
            if (e.end.after) line += *e.end.after ? " after ON" : " after OFF";
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Time moves only where the test moves it, so the expected steps follow from the arithmetic alone.
// The numbers in steps are IDs, those in events and in queueCommand() are indices.
TEST(LinkPoller, PollsInTurnAndPutsACommandFirstThenReadsItBack)
{
    LinkPoller poller(twoBoards());
    const Time t0{};
    // Until linkOpened() there is nothing to send, so the poller waits for the end of time.
    // Time::max() is the value that stands for "no wake-up needed".
    EXPECT_EQ(shown(poller.next(t0), t0), "wait " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Time::max() - t0).count()));
    poller.linkOpened(t0);

    // The first round: each board's version, then its state.
    std::vector<std::string> steps;
    std::vector<std::string> events;
    Time now = t0;
    // Four exchanges and the closing wait make five turns. The bound also keeps a poller that
    // never waits from looping for ever.
    for (int n = 0; n < 5; ++n) {
        const Step step = poller.next(now);
        steps.push_back(shown(step, t0));
        if (step.kind == Step::Kind::Wait) break;
        for (auto& e : kinds(poller.finished(step, reply(step), now))) events.push_back(e);
        // The four exchanges take 8 ms in all, yet the wait still ends at 250 and not at 258,
        // because a round is timed from the start of the one before and not from its end.
        now += 2ms;
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"1 version", "1 state", "2 version", "2 state", "wait 250"}));
    EXPECT_EQ(events, (std::vector<std::string>{"0 online ID 1", "0 version V2.21", "0 state", "1 online ID 2",
                                                "1 version V2.21", "1 state"}));

    // A command in the pause goes at once, and the state is read back before
    // anything else; the next round keeps its time.
    now = t0 + 100ms;
    // The arguments are board index 1, relay 2, ON and ticket 7. Index 1 is ID 2, so the request
    // goes out as "2 relay 2 ON".
    ASSERT_EQ(poller.queueCommand(1, 2, true, 7), LinkPoller::Verdict::Queued);
    const Step command = poller.next(now);
    EXPECT_EQ(shown(command, t0), "2 relay 2 ON");
    // The relay travels as a bit mask in the data byte: 1 << 2 = 0x04 for relay 2.
    EXPECT_EQ(command.request.frame, protocol::buildFrame(2, 0xA2, std::vector<std::uint8_t>{0x04}));
    // The board's acceptance gives no event yet. The command ends with the read-back, which shows
    // what the relay really did.
    EXPECT_TRUE(kinds(poller.finished(command, reply(command), now)).empty());
    const Step readBack = poller.next(now);
    EXPECT_EQ(shown(readBack, t0), "2 state");
    const auto read = poller.finished(readBack, reply(readBack, 0, 0b0100), now);
    // An assertion that stops the test, because the two events are indexed below: first the state
    // as read, then the end of the command.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].state.relays[2]);
    EXPECT_EQ(kinds(read)[1], "1 ended #7 done after ON");
    EXPECT_EQ(shown(poller.next(now), t0), "wait 250");
    // The second round starts with board 1's state and no version. A version is read once when a
    // board comes online, not in each round.
    EXPECT_EQ(shown(poller.next(t0 + 250ms), t0), "1 state");
}

// The limit of two unanswered polls and the rounds of 250 ms fix all the times here. The rounds
// start at 0, 250, 500 and so on, and garage is silent in those at 250 and 500.
TEST(LinkPoller, ASilentBoardGoesOfflineItsCommandsAreRefusedAndItComesBack)
{
    LinkPoller poller(twoBoards());
    Time now{};
    poller.linkOpened(now);
    // Runs one whole round: it carries out steps until the poller asks to wait, with the clock
    // standing still, then moves on by pollMs so that the next call finds a new round due. It
    // returns the events of that round only.
    const auto round = [&](bool garageAnswers) {
        std::vector<std::string> events;
        for (;;) {
            const Step step = poller.next(now);
            if (step.kind == Step::Kind::Wait) break;
            const bool answers = step.board == 0 || garageAnswers;
            for (auto& e : kinds(poller.finished(step, answers ? reply(step) : silence(), now))) events.push_back(e);
        }
        now += 250ms;
        return events;
    };
    round(true);
    EXPECT_TRUE(poller.online(1));
    // The first miss gives no event, and garage still counts as online. The second one, at 500 ms,
    // reaches the limit.
    EXPECT_EQ(round(false), (std::vector<std::string>{"0 state"}));
    EXPECT_EQ(round(false), (std::vector<std::string>{"0 state", "1 offline no reply to 2 polls"}));
    // Refused when it is asked, with a verdict and no event, so a command for an offline board
    // never waits in the queue.
    EXPECT_EQ(poller.queueCommand(1, 0, true, 1), LinkPoller::Verdict::BoardOffline);
    // Left out of the rounds until its first try, 1 s on (at 1.5 s), where
    // it answers again: its version is read again before its state.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(round(true), (std::vector<std::string>{"0 state"}));
    EXPECT_EQ(round(true), (std::vector<std::string>{"0 state", "1 online ID 2", "1 version V2.21", "1 state"}));
    EXPECT_EQ(poller.queueCommand(1, 0, true, 2), LinkPoller::Verdict::Queued);
}

// An error status and a lost link are the two ways a command ends here without a read-back. The
// link is first brought through a complete round, so both boards are online when the commands
// come.
TEST(LinkPoller, AnErrorStatusChangesNoStateAndALostLinkDropsWhatWaits)
{
    LinkPoller poller(twoBoards());
    Time now{};
    poller.linkOpened(now);
    // Runs the first round to its end. It stops at the first wait, and as the clock does not move,
    // the steps seen after it belong to the commands.
    for (Step step = poller.next(now); step.kind == Step::Kind::Exchange; step = poller.next(now))
        poller.finished(step, reply(step), now);

    ASSERT_EQ(poller.queueCommand(0, 1, false, 1), LinkPoller::Verdict::Queued);
    const Step command = poller.next(now);
    EXPECT_EQ(kinds(poller.finished(command, reply(command, 0, 0, 0x83), now)),
              (std::vector<std::string>{"0 ended #1 error Parameter Error!"}));
    EXPECT_EQ(poller.next(now).kind, Step::Kind::Wait);  // nothing read back: nothing changed

    // This command is queued but never fetched with next(), so it has not gone out when the link
    // is lost.
    ASSERT_EQ(poller.queueCommand(0, 3, true, 2), LinkPoller::Verdict::Queued);
    // The waiting command ends before the boards go offline, so whoever reads the events in order
    // still has its board online when the end arrives.
    EXPECT_EQ(kinds(poller.linkLost()),
              (std::vector<std::string>{"0 ended #2 dropped link lost", "0 offline link lost", "1 offline link lost"}));
    // The link is checked before the board: both boards are offline too by now, and the verdict
    // names the link as the cause.
    EXPECT_EQ(poller.queueCommand(0, 3, true, 3), LinkPoller::Verdict::LinkDown);
    // Reopened: a fresh round that reads the versions again.
    poller.linkOpened(now + 1s);
    EXPECT_EQ(shown(poller.next(now + 1s), now), "1 version");
}

// Each case is played from the same start: both boards online, the first round over, one command
// queued. The answers are used up one per step, and the events of all the steps are compared as
// one list, so a second end for the same ticket would show.
TEST(LinkPoller, EachCommandEndsOnceWithItsTicketAndTheRelayAsReadBack)
{
    // What the board does at each step after relay 2 ON is queued as
    // ticket 5: first to the command, then to its read-back.
    enum class Answer { Ok, RelayOn, RelayOff, ErrorStatus, Silent, LinkLost };
    // One run: the answers in the order of the steps, and the complete list of events expected
    // from them. After LinkLost no further answers are read.
    struct Case {
        const char* what;
        std::vector<Answer> answers;
        std::vector<std::string> events;
    };
    // The outcome comes from the command's own exchange first: no reply stays a timeout even when
    // the read-back finds the relay ON, and the state read is only added. An accepted command that
    // reads back the wrong state is an error. An unanswered command counts towards the board's
    // limit too, so two silences put it offline, while the one after an accepted command does not.
    const Case cases[] = {
        {"done", {Answer::Ok, Answer::RelayOn}, {"0 state", "0 ended #5 done after ON"}},
        {"an error status, nothing read back", {Answer::ErrorStatus}, {"0 ended #5 error Parameter Error!"}},
        {"taken but not switched", {Answer::Ok, Answer::RelayOff}, {"0 state", "0 ended #5 error read back OFF after OFF"}},
        {"unanswered but carried out", {Answer::Silent, Answer::RelayOn}, {"0 state", "0 ended #5 timeout no reply after ON"}},
        {"unanswered, the read-back too", {Answer::Silent, Answer::Silent},
         {"0 offline no reply to 2 polls", "0 ended #5 timeout no reply"}},
        {"taken, the read-back unanswered", {Answer::Ok, Answer::Silent}, {"0 ended #5 timeout no reply to the read-back"}},
        {"taken, the read-back refused", {Answer::Ok, Answer::ErrorStatus},
         {"0 error read state: Parameter Error!", "0 ended #5 error read-back: Parameter Error!"}},
        {"taken, the link lost before the read-back", {Answer::Ok, Answer::LinkLost},
         {"0 ended #5 dropped link lost before the read-back", "0 offline link lost", "1 offline link lost"}},
        {"unanswered, the link lost", {Answer::Silent, Answer::LinkLost},
         {"0 ended #5 timeout no reply", "0 offline link lost", "1 offline link lost"}},
        {"queued, the link lost", {Answer::LinkLost}, {"0 ended #5 dropped link lost", "0 offline link lost", "1 offline link lost"}},
    };
    for (const Case& c : cases) {
        LinkPoller poller(twoBoards());
        // The clock stands still, so the next round, due at 250 ms, cannot mix its polls with the
        // command and its read-back.
        const Time now{};
        poller.linkOpened(now);
        for (Step step = poller.next(now); step.kind == Step::Kind::Exchange; step = poller.next(now))
            poller.finished(step, reply(step), now);
        ASSERT_EQ(poller.queueCommand(0, 2, true, 5), LinkPoller::Verdict::Queued);

        std::vector<std::string> events;
        std::vector<std::string> steps;
        for (const Answer answer : c.answers) {
            const auto more = [&](const std::vector<PollEvent>& e) { for (auto& line : kinds(e)) events.push_back(line); };
            // Handled before next() is called, because the link goes while no exchange is running.
            // Fetching a step first would send the command that should still be waiting.
            if (answer == Answer::LinkLost) {
                more(poller.linkLost());
                break;
            }
            const Step step = poller.next(now);
            steps.push_back(shown(step, now));
            switch (answer) {
            case Answer::Ok: more(poller.finished(step, reply(step), now)); break;
            case Answer::RelayOn: more(poller.finished(step, reply(step, 0, 0b0100), now)); break;
            // The same reply as for Ok. For a state step it reports all relays off, for a command
            // step it is the bare acceptance.
            case Answer::RelayOff: more(poller.finished(step, reply(step), now)); break;
            case Answer::ErrorStatus: more(poller.finished(step, reply(step, 0, 0, 0x83), now)); break;
            case Answer::Silent: more(poller.finished(step, silence(), now)); break;
            // Not reached, as the loop is left above. It is listed so that the switch names all
            // the answers.
            case Answer::LinkLost: break;
            }
        }
        EXPECT_EQ(events, c.events) << c.what;
        // The command first, then its read-back; after the end nothing more for it.
        EXPECT_EQ(steps.empty() ? "" : steps[0], c.answers[0] == Answer::LinkLost ? "" : "1 relay 2 ON") << c.what;
        // Cases that end at the command itself have one step, so there is no read-back to check.
        if (steps.size() > 1) {
            EXPECT_EQ(steps[1], "1 state") << c.what;
        }
        // Board 1's state would mean a second read-back. With the command over and no round due,
        // the poller has to wait instead.
        EXPECT_NE(shown(poller.next(now), now), "1 state") << c.what;
    }
}

// The wait after 16000 would be 32000 and is cut to 30000, where it stays. reset() forgets the
// growth, so the next wait is the first one again.
TEST(Backoff, DoublesFromOneSecondToThirtyAndStartsOverOnceThingsWork)
{
    Backoff backoff;
    std::vector<long> waits;
    for (int n = 0; n < 7; ++n) waits.push_back(static_cast<long>(backoff.next().count()));
    EXPECT_EQ(waits, (std::vector<long>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    backoff.reset();
    EXPECT_EQ(backoff.next().count(), 1000);
}

namespace {

// Takes the place of the link behind the bridge. It carries nothing out: it notes what it was
// asked and answers with the verdict the test has set. Whether and how an accepted command ends is
// up to the test, which reports it with commandEnded().
struct Target : CommandTarget {
    std::vector<std::string> asked;
    Ticket ticket = 0;  // the last one
    LinkPoller::Verdict verdict = LinkPoller::Verdict::Queued;
    // Writes each request as "<board index> <relay> <verb>", with the length in ms after PULSE,
    // such as "1 0 PULSE 800". The ticket is kept because the bridge makes it up, and the test
    // must hand the same one back to end the command.
    Admission command(const SwitchRequest& request, Ticket t) override
    {
        // Indexed by the value of SwitchAction::Verb, so the order has to match it.
        static const char* verbs[] = {" ON", " OFF", " TOGGLE", " PULSE "};
        std::string verb = verbs[static_cast<int>(request.action.verb)];
        if (request.action.verb == SwitchAction::Verb::Pulse) verb += std::to_string(request.action.pulse.count());
        asked.push_back(std::to_string(request.board) + " " + std::to_string(request.relay) + verb);
        ticket = t;
        return {verdict, {}};
    }
};

// 2026-12-17T14:03:07.412Z: the ids the bridge makes start with it in hex.
const std::chrono::system_clock::time_point kNow{std::chrono::milliseconds(1797516187412)};
// 0x1a284505714 is 1797516187412, the milliseconds in kNow, so the two constants must change
// together. The first ID a new bridge makes ends in 1 after the dash.
const std::string kMadeId = "1a284505714-";

// One field of a JSON line the bridge wrote, unescaped: "refused", "null", "2".
std::string field(const std::string& json, const std::string& key)
{
    const auto at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return "(none)";
    // Skips the key, its two quotes and the colon: for "relay" that is 5 + 3 = 8 characters, which
    // leaves i on the first character of the value.
    std::size_t i = at + key.size() + 3;
    // A number or null has no quotes and ends at the next comma or brace, so null comes out as the
    // text "null".
    if (json[i] != '"') return json.substr(i, json.find_first_of(",}", i) - i);
    std::string out;
    // Drops the backslash and keeps the character after it, which undoes the escaped quote and the
    // escaped backslash. A record holding \\x00 thus gives \x00, the form in which the bridge
    // shows a control byte.
    for (++i; i < json.size() && json[i] != '"'; ++i) out += json[i] == '\\' ? json[++i] : json[i];
    return out;
}

// A log line as "refused: <reason>" when it is an audit record.
std::string outcome(const std::string& line)
{
    // Lines of other kinds, such as "ignored ...: not a command topic", are compared whole.
    if (!line.starts_with("audit {")) return line;
    return field(line, "result") + ": " + field(line, "reason");
}

// A bridge with its broker, log and command target all recording. The bridge is declared last and
// so destroyed first, while the broker, log and target it was given still exist. The log's lambda
// holds this, so a rig has to stay where it was built.
struct BridgeRig {
    Config config;
    kestrova::testing::RecordingMqtt mqtt;
    std::vector<std::string> lines;
    Log log{[this](const std::string& line) { lines.push_back(line); }};
    Target target;
    std::unique_ptr<Bridge> bridge;

    // The bridge starts out not connected. A test that needs publishing calls connected() itself.
    BridgeRig()
    {
        config.links = {twoBoards()};
        bridge = std::make_unique<Bridge>(config, mqtt, log, "2.21.0");
        bridge->setCommandTarget(&target);
        bridge->setInstanceRecord(R"({"host":"pi"})");
        // A fixed wall clock makes the time in the records and the IDs made from it the same in
        // each run, so they can be compared as text.
        bridge->setWallClock([] { return kNow; });
    }
    // Goes through take(), so it also uses up what it shows: the next call lists only what was
    // published in between. Messages that are not retained are marked, so a lost retain flag fails
    // the comparison.
    std::vector<std::string> topics()
    {
        std::vector<std::string> out;
        for (const Message& m : mqtt.take()) out.push_back(m.topic + " " + (m.payload.starts_with("{") ? "{json}" : m.payload) + (m.retain ? "" : " (not retained)"));
        return out;
    }
};

}  // namespace

// One bridge is taken through its whole life: news before the broker, connect, changes, loss,
// reconnect and stop. The steps build on each other, since what the bridge published earlier
// decides what counts as a change later.
TEST(Bridge, PublishesEverythingRetainedOnEachConnectAndChangesOnly)
{
    BridgeRig rig;
    rig.bridge->boardOnline(0, true);  // before the broker: kept, not sent
    EXPECT_TRUE(rig.mqtt.take().empty());

    rig.bridge->connected();
    EXPECT_EQ(rig.mqtt.subscriptions(),
              (std::vector<std::string>{"kestrova/+/relay/+/set", "kestrova/+/relay/+/set/+",
                                        "kestrova/status", "kestrova/+/relay/+/pulse", "kestrova/+/relay/+/pulse/+",
                                        "homeassistant/status"}));
    // No board's discovery before its first poll is over.
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/status online", "kestrova/bridge {json}",
                                                      "kestrova/kitchen/status online", "kestrova/garage/status offline",
                                                      "homeassistant/binary_sensor/kestrova/connectivity/config {json}"}));

    // The first state goes out complete, four relays and four inputs, even where they are off.
    // From then on it is compared with the last one.
    protocol::BoardState state;
    state.relays[1] = true;
    rig.bridge->boardState(0, state);
    EXPECT_EQ(rig.topics().size(), 8u);  // the first state: all of it
    state.inputs[3] = true;
    rig.bridge->boardState(0, state);
    // The same state a second time publishes nothing. The list below would hold two entries
    // otherwise.
    rig.bridge->boardState(0, state);
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/input/3 ON"}));
    rig.bridge->boardVersion(0, "V2.21");
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/version V2.21"}));

    // The first poll over: the board's discovery, once per connection.
    rig.bridge->boardPolled(0);
    const auto discovery = rig.topics();
    // Four relays come first, then four inputs, so index 0 is relay0 and index 7 is input3.
    ASSERT_EQ(discovery.size(), 8u);
    EXPECT_EQ(discovery[0], "homeassistant/switch/kestrova_kitchen/relay0/config {json}");
    EXPECT_EQ(discovery[7], "homeassistant/binary_sensor/kestrova_kitchen/input3/config {json}");
    rig.bridge->boardPolled(0);
    // A new version goes out on its own topic but does not send the discovery again, although the
    // discovery has the version in it too.
    rig.bridge->boardVersion(0, "V2.22");
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/version V2.22"}));

    // Lost and back: everything retained again, the state included, and the
    // discovery of every board polled by then.
    rig.bridge->disconnected();
    // Garage comes online while there is no broker. The bridge keeps that, and the next connect
    // publishes it.
    rig.bridge->boardOnline(1, true);
    EXPECT_TRUE(rig.mqtt.take().empty());
    rig.bridge->connected();
    const auto again = rig.topics();
    // Three for the bridge (status, record, its own discovery), then for kitchen a status, a
    // version, 8 states and 8 discovery configs, and 1 for garage: 22. Garage has only its status,
    // as it has given no version or state and its first poll is not over.
    EXPECT_EQ(again.size(), 3u + (1 + 1 + 8 + 8) + 1);
    EXPECT_NE(std::find(again.begin(), again.end(), "kestrova/kitchen/relay/1 ON"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "kestrova/garage/status online"), again.end());

    // A late last will of a bridge this one took over from is answered.
    rig.bridge->message("kestrova/status", "offline", false);
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/status online"}));

    // A clean stop: every board and the bridge offline, and no answer to its own.
    rig.bridge->stopping();
    // The boards go first and the bridge last, all retained, so the last thing the broker keeps
    // for a stopped bridge is its own "offline".
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/status offline", "kestrova/garage/status offline",
                                                      "kestrova/status offline"}));
    // The same message that was answered before the stop. An answer now would leave a retained
    // "online" behind for a bridge that is gone.
    rig.bridge->message("kestrova/status", "offline", false);
    EXPECT_TRUE(rig.mqtt.take().empty());
}

// One golden config per kind of entity: a named relay, a named input with its
// device class, the bridge's connectivity.
TEST(Bridge, DiscoveryAsHomeAssistantReadsIt)
{
    // The payloads are compared as whole texts, so the order of the fields counts as well. An
    // intended change to the discovery has to be made here too.
    BridgeRig rig;
    rig.config.links[0].boards[1].relays[0].name = "Pump";
    rig.config.links[0].boards[1].inputs[1] = {"Front door", "door"};
    // Built again because the names were set after the rig had made its bridge. This one has no
    // command target, instance record or fixed clock, none of which the discovery checked here
    // needs.
    rig.bridge = std::make_unique<Bridge>(rig.config, rig.mqtt, rig.log, "2.21.0");
    rig.bridge->connected();
    const auto first = rig.mqtt.take();
    // The bridge's own config is the last message of a connect while no board has been polled. The
    // reference points into first, which must stay alive as long as it is used.
    const Message& bridge = first.back();
    EXPECT_EQ(bridge.topic, "homeassistant/binary_sensor/kestrova/connectivity/config");
    EXPECT_EQ(bridge.payload,
              R"({"name":"Connection","unique_id":"kestrova_connectivity",)"
              R"("default_entity_id":"binary_sensor.kestrova_connectivity","object_id":"kestrova_connectivity",)"
              R"("state_topic":"kestrova/status","payload_on":"online","payload_off":"offline",)"
              R"("device_class":"connectivity","entity_category":"diagnostic",)"
              R"("device":{"identifiers":["kestrova"],"name":"kestrova-bridge kestrova","model":"kestrova-bridge",)"
              R"("sw_version":"2.21.0"},"origin":{"name":"kestrova-bridge","sw_version":"2.21.0"}})");

    // The version has to come before the first poll is reported, because the discovery is made at
    // that point and carries it as sw_version.
    rig.bridge->boardVersion(1, "V2.21");
    rig.bridge->boardPolled(1);
    const auto published = rig.mqtt.take();
    // Two topics with mode "all": an entity is available only while both the bridge and its board
    // are online. If the bridge dies, its last will is enough to make the boards' entities
    // unavailable.
    const std::string availability =
        R"("availability":[{"topic":"kestrova/status","payload_available":"online","payload_not_available":"offline"},)"
        R"({"topic":"kestrova/garage/status","payload_available":"online","payload_not_available":"offline"}],)"
        R"("availability_mode":"all",)";
    // via_device is the identifier the bridge's own config gives its device, which ties the board
    // to the bridge. The two must stay equal.
    const std::string device =
        R"("device":{"identifiers":["kestrova_garage"],"name":"garage","model":"Relay board, 4 relays, 4 inputs",)"
        R"("sw_version":"V2.21","via_device":"kestrova"},"origin":{"name":"kestrova-bridge","sw_version":"2.21.0"}})";
    // Index 0 is the version just published. The relays follow at 1 to 4 and the inputs at 5 to 8,
    // so 6 is input 1.
    const Message& relay = published.at(1);
    EXPECT_EQ(relay.topic, "homeassistant/switch/kestrova_garage/relay0/config");
    EXPECT_EQ(relay.payload,
              R"({"name":"Pump","unique_id":"kestrova_garage_relay0","default_entity_id":"switch.kestrova_garage_relay0",)"
              R"("object_id":"kestrova_garage_relay0","state_topic":"kestrova/garage/relay/0","payload_on":"ON",)"
              R"("payload_off":"OFF","command_topic":"kestrova/garage/relay/0/set","state_on":"ON","state_off":"OFF",)"
              R"("qos":1,)" + availability + device);
    EXPECT_TRUE(relay.retain);
    const Message& input = published.at(6);
    EXPECT_EQ(input.topic, "homeassistant/binary_sensor/kestrova_garage/input1/config");
    EXPECT_EQ(input.payload,
              R"({"name":"Front door","unique_id":"kestrova_garage_input1",)"
              R"("default_entity_id":"binary_sensor.kestrova_garage_input1","object_id":"kestrova_garage_input1",)"
              R"("state_topic":"kestrova/garage/input/1","payload_on":"ON","payload_off":"OFF","device_class":"door",)" +
              availability + device);
}

TEST(Bridge, DiscoveryIdsAreLowerCaseUniqueAndNeverSharedBetweenBases)
{
    // Node IDs: one base's can never be another's, nor a board's the bridge's.
    std::set<std::string> nodes;
    // Picked so that joining with a plain underscore would clash: base "a" with board "b_c" and
    // base "a_b" with board "c" would both be "a_b_c", and the bridge of "a_b" would be board "b"
    // of "a". Five bases with one bridge and three boards each must give 20 different IDs.
    for (const std::string base : {"a/b", "a_b", "a-b", "a", "A/b"}) {
        nodes.insert(bridgeNodeId(base));
        for (const std::string board : {"b", "b_c", "c"}) nodes.insert(nodeId(base, board));
    }
    EXPECT_EQ(nodes.size(), 5u * 4);
    EXPECT_EQ(nodeId("kestrova", "garage"), "kestrova_garage");
    // In the base, a slash becomes -2F and an underscore -5F, the character's code in hex, while
    // upper case is kept. The underscore before the board name is therefore the only plain one
    // that follows the base.
    EXPECT_EQ(nodeId("home/Kestrova_x", "garage"), "home-2FKestrova-5Fx_garage");

    // Entity IDs: lower case, [a-z0-9_], a later clash numbered.
    Config config;
    config.mqtt.baseTopic = "home/Kestrova";
    LinkSettings link = twoBoards();
    // Two names that differ only in case. They are distinct boards to the bridge, but their entity
    // IDs are the same once in lower case, so the second board's get _2.
    link.boards = {{1, "Garage", 3}, {2, "garage", 3}};
    config.links = {link};
    const Discovery discovery(config, "2.21.0");
    EXPECT_NE(discovery.bridge().payload.find(R"("default_entity_id":"binary_sensor.home_kestrova_connectivity")"),
              std::string::npos);
    // No version is given, as for a board that has not told its version yet. The entity IDs do not
    // depend on it.
    const auto first = discovery.board(0, std::nullopt);
    const auto second = discovery.board(1, std::nullopt);
    EXPECT_NE(first[0].payload.find(R"("default_entity_id":"switch.home_kestrova_garage_relay0")"), std::string::npos);
    EXPECT_NE(second[0].payload.find(R"("default_entity_id":"switch.home_kestrova_garage_relay0_2")"), std::string::npos);
    // One for the bridge and 2 boards with 8 entities each.
    EXPECT_EQ(discovery.topics().size(), 1u + 16);
    config.mqtt.discovery = false;
    EXPECT_TRUE(Discovery(config, "2.21.0").topics().empty());
}

// The clock and the random wait are both handed in, so the wait is exactly 3 s and ends only when
// the test calls tick() late enough.
TEST(Bridge, HomeAssistantBackOnlineGetsDiscoveryOnceAfterARandomWait)
{
    BridgeRig rig;
    Time now{};
    // The clock lambda refers to now, so moving now moves the bridge's time as well.
    rig.bridge->setTiming([&] { return now; }, [] { return 3000ms; });
    rig.bridge->connected();
    rig.bridge->boardPolled(1);
    rig.mqtt.take();

    // Old news and other news: nothing.
    rig.bridge->message("homeassistant/status", "online", true);
    rig.bridge->message("homeassistant/status", "offline", false);
    rig.bridge->tick(now + 10s);
    EXPECT_TRUE(rig.mqtt.take().empty());

    // Two births in the wait: one burst, after it.
    rig.bridge->message("homeassistant/status", "online", false);
    now += 1s;
    rig.bridge->message("homeassistant/status", "online", false);
    // The first birth came at 0 s and its wait ends at 3 s. This tick is at 2.999 s and the next
    // one at 3 s. Had the second birth, at 1 s, started the wait over, nothing would be due before
    // 4 s.
    rig.bridge->tick(now + 1999ms);
    EXPECT_TRUE(rig.mqtt.take().empty());
    rig.bridge->tick(now + 2000ms);
    const auto burst = rig.topics();
    // Garage is the one board polled so far, so kitchen's discovery is left out of the burst as it
    // is on a connect.
    EXPECT_EQ(burst.size(), 1u + 8);  // the bridge's and the polled board's
    EXPECT_EQ(burst[1], "homeassistant/switch/kestrova_garage/relay0/config {json}");
    rig.bridge->tick(now + 60s);
    EXPECT_TRUE(rig.mqtt.take().empty());
}

// Whether a bridge may use a base is decided from the retained record and status it finds there.
// The process table is consulted only when the record names this host, since a process number from
// another host means nothing here.
TEST(Instance, ABaseIsFreeTakenOverOrLeftToItsLiveBridge)
{
    const Instance self{"pi", 200, "2.21.0", "2026-12-17T15:00:00Z"};
    const auto record = [](const std::string& host, long long pid) { return Instance{host, pid, "2.20.0", "x"}.record(); };
    // Stands for the process table: 100 is the only process that runs. 101 thus stands for a
    // bridge that died without its last will having come.
    const auto runs = [](long long pid) { return pid == 100; };
    struct Case {
        std::string record;
        std::string status;
        Claim::Kind kind;
    };
    // The status comes first: anything but "online" leaves the base free, whatever the record
    // says. With "online", a record from this host is free for its own process, served if the
    // process runs and taken over if it does not. Process 101 appears twice: on "pi" it is known
    // to be gone, on "nas" that cannot be told, so the base counts as served.
    const Case cases[] = {
        {"", "", Claim::Kind::Free},
        {"", "offline", Claim::Kind::Free},
        {record("pi", 100), "offline", Claim::Kind::Free},       // stopped, or its last will came
        {record("pi", 100), "online", Claim::Kind::Served},      // running here
        {record("pi", 101), "online", Claim::Kind::TakeOver},    // gone from here: at once
        {record("pi", 200), "online", Claim::Kind::Free},        // this very process
        {record("nas", 101), "online", Claim::Kind::Served},     // another host: its word stands
        {"", "online", Claim::Kind::Served},                     // a bridge without a record
    };
    for (const Case& c : cases)
        EXPECT_EQ(claimBase(c.record, c.status, self, runs).kind, c.kind) << c.record << " " << c.status;
    // The claim also carries the instance found in the record, so that a refusal can say who holds
    // the base.
    const auto other = claimBase(record("nas", 101), "online", self, runs).other;
    ASSERT_TRUE(other);
    EXPECT_EQ(other->describe(), "pid 101 on host nas (kestrova-bridge 2.20.0, started x)");
}

// The bridge is never connected here, so nothing but the clearing of the retained command reaches
// the recording broker, and the log lines alone show how each message was judged.
TEST(Bridge, OnlyAWellFormedFreshCommandForAKnownBoardReachesItsLink)
{
    BridgeRig rig;
    struct Case {
        std::string topic;
        std::string payload;
        bool retained;
        std::string line;  // the one log line now (a command on its way has its line at its outcome)
    };
    // The first three are accepted and give no line yet. A topic with the wrong shape is merely
    // ignored, while a command topic with a bad part is refused and gets a record. The relay must
    // be written exactly, so "03" is no relay although it would read as 3. The payload with a zero
    // byte is given its length, since it would end at "O" otherwise.
    const Case cases[] = {
        {"kestrova/garage/relay/3/set", "ON", false, ""},
        {"kestrova/kitchen/relay/0/set", "OFF", false, ""},
        {"kestrova/garage/relay/1/set/alice", "ON", false, ""},
        {"kestrova/garage/relay/3/set", "on", false, "refused: payload must be ON or OFF, not \"on\""},
        {"kestrova/garage/relay/3/set", "", false, "refused: payload must be ON or OFF, not \"\""},
        {"kestrova/garage/relay/3/set", std::string("O\0N", 3), false, "refused: payload must be ON or OFF, not \"O\\x00N\""},
        {"kestrova/garage/relay/4/set", "ON", false, "refused: no relay 4 (0 to 3)"},
        {"kestrova/garage/relay/03/set", "ON", false, "refused: no relay 03 (0 to 3)"},
        {"kestrova/garage/relay/1/set/", "ON", false, "refused: no user name after set/"},
        {"kestrova/garage/relay/1/set/al\tice", "ON", false, "refused: user name \"al\\x09ice\" has control characters"},
        {"kestrova/garage/relay/1/set/" + std::string(65, 'a'), "ON", false, "refused: user name longer than 64 bytes"},
        {"kestrova/garage/input/0/set", "ON", false, "ignored kestrova/garage/input/0/set: not a command topic"},
        {"kestrova/garage/relay/0/set/alice/x", "ON", false, "ignored kestrova/garage/relay/0/set/alice/x: not a command topic"},
        {"kestrova/cellar/relay/0/set", "ON", false, "refused: no board named cellar"},
        {"kestrova/garage/relay/0/set", "ON", true, "refused: a retained command (publish commands without retain); cleared"},
    };
    for (const Case& c : cases) {
        rig.lines.clear();
        rig.bridge->message(c.topic, c.payload, c.retained);
        std::vector<std::string> lines;
        for (const std::string& line : rig.lines) lines.push_back(outcome(line));
        EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.topic;
    }
    // Three of the 15 messages got through, in the order they came. Each entry is board index,
    // relay and verb, so garage shows as 1.
    EXPECT_EQ(rig.target.asked, (std::vector<std::string>{"1 3 ON", "0 0 OFF", "1 1 ON"}));
    // Not connected: the records logged only. The retained command cleared;
    // the echo of that is no command.
    EXPECT_EQ(rig.mqtt.take(), (std::vector<Message>{{"kestrova/garage/relay/0/set", "", true, 0, {}}}));
    rig.lines.clear();
    // An empty payload for relay 3 was refused in the table above. Here it is ignored without a
    // line, because the bridge has just cleared this very topic.
    rig.bridge->message("kestrova/garage/relay/0/set", "", false);
    EXPECT_TRUE(rig.lines.empty());

    // The link itself may still turn a well-formed command down. No end will follow for it, so the
    // record is written at once, with the verdict as its reason.
    rig.target.verdict = LinkPoller::Verdict::BoardOffline;
    rig.lines.clear();
    rig.bridge->message("kestrova/garage/relay/1/set", "ON", false);
    ASSERT_EQ(rig.lines.size(), 1u);
    EXPECT_EQ(outcome(rig.lines[0]), "dropped: board garage is offline");
}

// One table covers every way a command can end. Each case has a bridge of its own, so the made IDs
// start at 1 again and no command is left over from the case before.
TEST(Bridge, EveryCommandEndsInOneAuditRecordAnsweredToItsResponseTopic)
{
    using Kind = LinkPoller::Verdict;
    const auto record = [](const std::string& rest) { return R"({"time":"2026-12-17T14:03:07.412Z",)" + rest; };
    const std::string audit = "kestrova/audit ";
    // The message as it comes in, what the link says to it, and what has to be published, in that
    // order. Without an end the command is over within message() itself, by a refusal or by the
    // link's verdict.
    struct Case {
        const char* what;
        std::string topic;
        std::string payload;
        bool retained = false;
        // The topic to answer to, then the correlation data. The latter is also the record's ID
        // when given; otherwise the bridge makes one.
        MessageProperties properties;
        Kind verdict = Kind::Queued;
        std::optional<CommandEnd> end;  // the link's (ticket set here)
        std::vector<std::string> published;  // "topic payload [correlation data]", all at QoS 1, not retained
    };
    // A null in a record means not known or not applicable. A refused command has no before or
    // after, a dropped one has its before but no after. The binary case shows two forms of the
    // same data: in the record's ID the control byte is written out as \x01 and then escaped for
    // JSON, in the answer the bytes are sent unchanged. In the last case the unusable response
    // topic stops the answer, but its correlation data still serves as the ID.
    const Case cases[] = {
        {"done", "kestrova/garage/relay/2/set", "ON", false, {}, Kind::Queued, CommandEnd{0, Outcome::Done, "", true},
         {audit + record(R"("board":"garage","relay":2,"asked":"ON","result":"done","reason":null,"before":"OFF",)"
                         R"("after":"ON","source":"mqtt","id":")" + kMadeId + R"(1"})")}},
        {"refused: a bad payload", "kestrova/garage/relay/2/set", "on", false, {}, Kind::Queued, {},
         {audit + record(R"("board":"garage","relay":2,"asked":null,"result":"refused",)"
                         R"("reason":"payload must be ON or OFF, not \"on\"","before":null,"after":null,)"
                         R"("source":"mqtt","id":")" + kMadeId + R"(1"})")}},
        {"refused: no such board", "kestrova/cellar/relay/0/set", "ON", false, {}, Kind::Queued, {},
         {audit + record(R"("board":"cellar","relay":0,"asked":"ON","result":"refused","reason":"no board named cellar",)"
                         R"("before":null,"after":null,"source":"mqtt","id":")" + kMadeId + R"(1"})")}},
        {"dropped: the board offline", "kestrova/garage/relay/2/set", "OFF", false, {}, Kind::BoardOffline, {},
         {audit + record(R"("board":"garage","relay":2,"asked":"OFF","result":"dropped","reason":"board garage is offline",)"
                         R"("before":"OFF","after":null,"source":"mqtt","id":")" + kMadeId + R"(1"})")}},
        {"dropped: the link down", "kestrova/garage/relay/2/set", "ON", false, {}, Kind::LinkDown, {},
         {audit + record(R"("board":"garage","relay":2,"asked":"ON","result":"dropped","reason":"link bus is down",)"
                         R"("before":"OFF","after":null,"source":"mqtt","id":")" + kMadeId + R"(1"})")}},
        {"timeout", "kestrova/garage/relay/2/set", "ON", false, {}, Kind::Queued,
         CommandEnd{0, Outcome::Timeout, "no reply", std::nullopt},
         {audit + record(R"("board":"garage","relay":2,"asked":"ON","result":"timeout","reason":"no reply",)"
                         R"("before":"OFF","after":null,"source":"mqtt","id":")" + kMadeId + R"(1"})")}},
        {"error", "kestrova/garage/relay/2/set", "ON", false, {}, Kind::Queued,
         CommandEnd{0, Outcome::Error, "Parameter Error!", std::nullopt},
         {audit + record(R"("board":"garage","relay":2,"asked":"ON","result":"error","reason":"Parameter Error!",)"
                         R"("before":"OFF","after":null,"source":"mqtt","id":")" + kMadeId + R"(1"})")}},
        {"MQTT 5: answered with its correlation data", "kestrova/garage/relay/2/set/alice", "ON", false,
         {"clients/alice/replies", "req-17"}, Kind::Queued, CommandEnd{0, Outcome::Done, "", true},
         {audit + record(R"("board":"garage","relay":2,"asked":"ON","result":"done","reason":null,"before":"OFF",)"
                         R"("after":"ON","source":"mqtt:alice","id":"req-17"})"),
          "clients/alice/replies " + record(R"("board":"garage","relay":2,"asked":"ON","result":"done","reason":null,)"
                                            R"("before":"OFF","after":"ON","source":"mqtt:alice","id":"req-17"})") +
              " [req-17]"}},
        {"MQTT 5: a refusal answered too, binary correlation data sent back as it came", "kestrova/garage/relay/2/set",
         "ON", true, {"clients/x", std::string("\x01\"", 2)}, Kind::Queued, {},
         {"kestrova/garage/relay/2/set cleared",
          audit + record(R"("board":"garage","relay":2,"asked":"ON","result":"refused",)"
                         R"j("reason":"a retained command (publish commands without retain); cleared","before":null,"after":null,)j"
                         R"("source":"mqtt","id":"\\x01\""})"),
          "clients/x " + record(R"("board":"garage","relay":2,"asked":"ON","result":"refused",)"
                                R"j("reason":"a retained command (publish commands without retain); cleared","before":null,)j"
                                R"("after":null,"source":"mqtt","id":"\\x01\""})") + " [\x01\"]"}},
        {"MQTT 5: no answer inside the bridge's own topics", "kestrova/garage/relay/2/set", "OFF", false,
         {"homeassistant/switch/x/config", "c1"}, Kind::Queued, CommandEnd{0, Outcome::Done, "", false},
         {audit + record(R"("board":"garage","relay":2,"asked":"OFF","result":"done","reason":null,"before":"OFF",)"
                         R"("after":"OFF","source":"mqtt","id":"c1"})")}},
    };
    for (const Case& c : cases) {
        BridgeRig rig;
        rig.bridge->connected();
        // Gives garage a first state with all relays off, which is where "before":"OFF" comes
        // from. What the connect and this state publish is then thrown away.
        rig.bridge->boardState(1, {});
        rig.mqtt.take();
        rig.lines.clear();
        rig.target.verdict = c.verdict;
        rig.bridge->message(c.topic, c.payload, c.retained, c.properties);
        if (c.end) {
            CommandEnd end = *c.end;
            // The ticket is known only after the message has gone through the target, so it cannot
            // stand in the table.
            end.ticket = rig.target.ticket;
            rig.bridge->commandEnded(1, end);
        }
        std::vector<std::string> published;
        for (const Message& m : rig.mqtt.take()) {
            // An empty retained message deletes what the broker holds for that topic. It is noted
            // as "cleared" and left out of the check on QoS and retain below, which is meant for
            // records and answers.
            if (m.retain && m.payload.empty()) {
                published.push_back(m.topic + " cleared");
                continue;
            }
            EXPECT_TRUE(m.qos == 1 && !m.retain) << c.what << ": " << m.topic;
            published.push_back(m.topic + " " + m.payload + (m.correlationData ? " [" + *m.correlationData + "]" : ""));
        }
        EXPECT_EQ(published, c.published) << c.what;
        // One log line: the record, beside the warning about a response topic refused.
        std::vector<std::string> records;
        for (const std::string& line : rig.lines)
            if (line.starts_with("audit ")) records.push_back(line.substr(6));
        // Searched for, because the record is not always the first message: for a retained command
        // the clearing comes before it.
        const auto onAudit = std::find_if(c.published.begin(), c.published.end(),
                                          [&](const std::string& p) { return p.starts_with(audit); });
        ASSERT_NE(onAudit, c.published.end()) << c.what;
        // The logged record and the published one must be the same text, so either can be relied
        // on for what happened.
        EXPECT_EQ(records, std::vector<std::string>{onAudit->substr(audit.size())}) << c.what;
    }
}

TEST(Bridge, AChangeNoCommandExplainsIsRecordedAsExternal)
{
    // The bridge compares each new state with the last one and has to tell its own commands'
    // changes from those made by others. A command explains a change only while it is on its way
    // and only if it asked for that very state.
    BridgeRig rig;
    rig.bridge->connected();
    protocol::BoardState state;
    rig.bridge->boardState(0, state);  // the first state: nothing to compare with
    // Reduces each audit record to "relay asked result before->after source" and drops the state
    // messages. It uses take(), so a record is seen once.
    const auto audits = [&] {
        std::vector<std::string> out;
        for (const Message& m : rig.mqtt.take())
            if (m.topic == "kestrova/audit")
                out.push_back(field(m.payload, "relay") + " " + field(m.payload, "asked") + " " + field(m.payload, "result") +
                              " " + field(m.payload, "before") + "->" + field(m.payload, "after") + " " +
                              field(m.payload, "source"));
        return out;
    };
    EXPECT_TRUE(audits().empty());

    // Another tool switched relay 1.
    state.relays[1] = true;
    rig.bridge->boardState(0, state);
    // Nobody asked the bridge for this, so asked is null and the source is "external". The result
    // is "done" because the change has already taken place.
    EXPECT_EQ(audits(), std::vector<std::string>{"1 null done OFF->ON external"});

    // Relay 2 switched by a command on its way: its outcome says so, nothing external.
    rig.bridge->message("kestrova/kitchen/relay/2/set", "ON", false);
    state.relays[2] = true;
    rig.bridge->boardState(0, state);
    EXPECT_TRUE(audits().empty());
    // The state already shows relay 2 ON by now, but the record still says OFF->ON: before is the
    // state when the command came in, not when it ended.
    rig.bridge->commandEnded(0, {rig.target.ticket, Outcome::Done, "", true});
    EXPECT_EQ(audits(), std::vector<std::string>{"2 ON done OFF->ON mqtt"});

    // A command on its way for OFF does not explain relay 3 going ON.
    rig.bridge->message("kestrova/kitchen/relay/3/set", "OFF", false);
    state.relays[3] = true;
    rig.bridge->boardState(0, state);
    EXPECT_EQ(audits(), std::vector<std::string>{"3 null done OFF->ON external"});
    // The command that failed gets a record of its own beside the external change, so relay 3 has
    // two: one for the switch by someone else and one for the command that was not carried out.
    rig.bridge->commandEnded(0, {rig.target.ticket, Outcome::Error, "read back ON", true});
    EXPECT_EQ(audits(), std::vector<std::string>{"3 OFF error OFF->ON mqtt"});

    // Power-cycled: offline, back with every relay off.
    rig.bridge->boardOnline(0, true);
    rig.bridge->boardOnline(0, false);
    rig.bridge->boardOnline(0, true);
    // The last known state survives the time offline. Relays 1, 2 and 3 were on before it, so each
    // of them gives a change to OFF when the board is back; relay 0 was off and gives none.
    rig.bridge->boardState(0, {});
    EXPECT_EQ(audits(), (std::vector<std::string>{"1 null done ON->OFF external", "2 null done ON->OFF external",
                                                  "3 null done ON->OFF external"}));

    // Stopped with a command on its way: dropped, so it too has its record.
    rig.bridge->message("kestrova/kitchen/relay/0/set", "ON", false);
    // No outcome can arrive after the stop, so the bridge ends the command itself. What the relay
    // did is not known, hence the null after.
    rig.bridge->stopping();
    EXPECT_EQ(audits(), std::vector<std::string>{"0 ON dropped OFF->null mqtt"});
}

// The bridge's own switches (rules, schedules) take the commands' path and
// are recorded under their names; what that path cannot carry out is refused.
TEST(Bridge, ARulesOrSchedulesSwitchIsAskedAndRecordedUnderItsName)
{
    // request() is the way in for switches that do not come by MQTT. They get the same tickets,
    // the same ends and the same records; only the source differs.
    BridgeRig rig;
    rig.bridge->connected();
    rig.mqtt.take();
    const auto records = [&] {
        std::vector<std::string> out;
        for (const Message& m : rig.mqtt.take())
            if (m.topic == "kestrova/audit")
                out.push_back(field(m.payload, "relay") + " " + field(m.payload, "asked") + " " +
                              field(m.payload, "result") + " " + field(m.payload, "source") + " " +
                              field(m.payload, "reason"));
        return out;
    };
    const CommandSource bell{CommandSource::Kind::Rule, "bell"};
    // No state of garage has come in yet, so there is nothing to turn around. The toggle is
    // refused within the bridge, and the link is never asked.
    rig.bridge->request({1, 2, {SwitchAction::Verb::Toggle, {}}, bell});
    EXPECT_EQ(records(), std::vector<std::string>{"2 null refused rule:bell toggle: the relay's state is not known yet"});
    EXPECT_TRUE(rig.target.asked.empty());
    // A pulse goes to the link's safety envelope, which times it.
    rig.bridge->request({1, 0, {SwitchAction::Verb::Pulse, 800ms}, {CommandSource::Kind::Schedule, "night"}});
    EXPECT_EQ(rig.target.asked, std::vector<std::string>{"1 0 PULSE 800"});
    rig.bridge->commandEnded(1, {rig.target.ticket, Outcome::Done, "pulse of 800 ms", true, {}});
    // A pulse is recorded as asked ON, and its length shows in the reason the link gives.
    EXPECT_EQ(records(), std::vector<std::string>{"0 ON done schedule:night pulse of 800 ms"});
    rig.target.asked.clear();

    protocol::BoardState state;
    state.relays[2] = true;
    rig.bridge->boardState(1, state);
    rig.mqtt.take();
    // With the state known the toggle is passed on as a toggle. The bridge does not turn it into
    // OFF itself, although it knows that relay 2 is on.
    rig.bridge->request({1, 2, {SwitchAction::Verb::Toggle, {}}, bell});
    rig.bridge->request({1, 3, {SwitchAction::Verb::On, {}}, bell});
    EXPECT_EQ(rig.target.asked, (std::vector<std::string>{"1 2 TOGGLE", "1 3 ON"}));
    // The target keeps the last ticket only, which is that of relay 3. The toggle is still on its
    // way, so one record comes out and not two.
    rig.bridge->commandEnded(1, {rig.target.ticket, Outcome::Done, "", true});
    EXPECT_EQ(records(), std::vector<std::string>{"3 ON done rule:bell null"});
}

namespace {

// A link on the virtual clock: a board answers in 1 ms, a silent one holds
// the link for the whole time-out; things happen at the times given (a
// command, a board falling silent), during an exchange too. Every request is
// logged as "<ms> <id> <what>", ms being when it goes out.
struct VirtualLink {
    static constexpr auto kLiveExchange = 1ms;
    LinkSettings settings;
    LinkPoller poller;
    Time now{};
    std::set<int> silent;  // IDs
    // Ordered by time, and entries for the same time keep the order in which they were added.
    std::multimap<Time, std::function<void()>> at;
    std::vector<std::string> sent;

    // The settings are moved into the member first, and the poller is built from that member, not
    // from s, which is empty by then. This relies on settings being declared before poller.
    explicit VirtualLink(LinkSettings s) : settings(std::move(s)), poller(settings) { poller.linkOpened(now); }

    void when(std::chrono::microseconds t, std::function<void()> what) { at.emplace(Time{} + t, std::move(what)); }

    // Plays the link until the given time: run what is due, ask the poller, then either jump to
    // the next moment of interest or carry out one exchange. An exchange that starts before the
    // end may finish after it.
    void runUntil(std::chrono::milliseconds end)
    {
        const Time until = Time{} + end;
        while (now < until) {
            // Comes before next(), so that what happened during the last exchange is known when
            // the next step is chosen. A command at 1200.5 ms, in the middle of an exchange from
            // 1200 to 1201, is queued at 1201 and can go right then.
            while (!at.empty() && at.begin()->first <= now) {
                at.begin()->second();
                at.erase(at.begin());
            }
            const Step step = poller.next(now);
            if (step.kind == Step::Kind::Wait) {
                // The earliest of the poller's wait, the end of the run and the next planned
                // event. Sleeping past an event would let a command be queued too late.
                Time wake = std::min(step.until, until);
                if (!at.empty()) wake = std::min(wake, at.begin()->first);
                // A wait that does not lie ahead would leave the clock where it is and the loop
                // would never end, so it counts as a failure.
                if (wake <= now) {
                    ADD_FAILURE() << "a wait that ends at once, at " << ms(now);
                    return;
                }
                now = wake;
                continue;
            }
            sent.push_back(std::to_string(ms(now)) + " " + shown(step, Time{}));
            const bool answers = !silent.contains(step.request.frame[1]);
            // The clock moves before the result is handed over, so the poller learns of a reply or
            // a time-out at the time it happens. A silent board costs the full timeoutMs, a live
            // one 1 ms.
            now += answers ? std::chrono::milliseconds(kLiveExchange) : std::chrono::milliseconds(settings.timeoutMs);
            poller.finished(step, answers ? reply(step) : silence(), now);
        }
    }

    // The requests to one ID (0: all) from..to ms.
    std::vector<std::string> sentTo(int id, long from = 0, long to = LONG_MAX) const
    {
        std::vector<std::string> out;
        for (const std::string& line : sent) {
            // The conversion stops at the first space, so "1201 2 version" gives 1201 here and,
            // read from behind that space, the ID 2 on the next line.
            const long t = std::stol(line);
            const int to_id = std::stoi(line.substr(line.find(' ') + 1));
            if (t >= from && t < to && (id == 0 || to_id == id)) out.push_back(line);
        }
        return out;
    }

    static long ms(Time t) { return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t - Time{}).count()); }
};

// Other figures than in twoBoards(): three unanswered polls until a board is offline, and a
// time-out of 100 ms that fits into the pause of a 300 ms round. Both decide the times in the
// table below.
LinkSettings liveAndQuiet()
{
    LinkSettings link;
    link.name = "bus";
    link.target = client::TcpTarget{"127.0.0.1", 20108};
    link.pollMs = 300;
    link.timeoutMs = 100;
    link.offlinePollMaxMs = 4000;
    link.boards = {{1, "live", 3}, {2, "quiet", 3}};
    return link;
}

}  // namespace

// Board 1 answers; board 2 does or does not. A poll every 300 ms, a 100 ms
// time-out, tries of an offline board 1 s, 2 s, then 4 s apart at most.
TEST(LinkSchedule, WhichFramesGoWhenBesideABoardThatIsSilent)
{
    struct Case {
        const char* what;
        std::function<void(VirtualLink&)> setup;
        int id;  // the requests to this ID; 0: all
        long from, to;  // ms
        std::vector<std::string> sent;
    };
    const auto silentFromStart = [](VirtualLink& bus) { bus.silent = {2}; };
    // How 1201 comes about: the first try ends at 102, so the next is due at 1102. The round at
    // 1200 is 98 ms away, less than the 100 ms a silent board takes, so the try waits for the live
    // board and goes at 1201. Likewise 15200 + 4000 = 19200 is the start of a round, and the try
    // follows at 19201. In the last case 3301 is the read-back and 3302 the round's own poll,
    // which had been due at 3300.
    const Case cases[] = {
        {"silent from the start: tried 1 s after the first round, then 2 s, 4 s and 4 s (the longest wait) after "
         "each try began; in the pause between rounds when the try ends before the next round, else right after "
         "the next round's live board",
         silentFromStart, 2, 0, 20000,
         {"2 2 version", "1201 2 version", "3200 2 version", "7201 2 version", "11200 2 version", "15200 2 version",
          "19201 2 version"}},
        {"falls silent at 1.1 s: polled in every round until three polls went unanswered, then tried after the "
         "back-off",
         [](VirtualLink& bus) { bus.when(1100ms, [&bus] { bus.silent = {2}; }); }, 2, 1000, 14000,
         {"1201 2 state", "1501 2 state", "1801 2 state", "3001 2 version", "5000 2 version", "9001 2 version",
          "13000 2 version"}},
        {"answers again from 4.5 s: online at its next try (7.2 s), its state read at once, then polled in every round",
         [](VirtualLink& bus) {
             bus.silent = {2};
             bus.when(4500ms, [&bus] { bus.silent.clear(); });
         },
         0, 7100, 7900, {"7200 1 state", "7201 2 version", "7202 2 state", "7500 1 state", "7501 2 state", "7800 1 state",
                         "7801 2 state"}},
        {"a command that comes while the live board is polled goes before the try waiting behind it, and is read "
         "back",
         [](VirtualLink& bus) {
             bus.silent = {2};
             // Half a millisecond into the live board's exchange. The command is therefore waiting
             // when the try would be next, and it goes first.
             bus.when(1200500us, [&bus] { bus.poller.queueCommand(0, 1, true, 1); });
         },
         0, 1100, 1400, {"1200 1 state", "1201 1 relay 1 ON", "1202 1 state", "1203 2 version"}},
        {"a command that comes during a try goes the moment the try ends, before the round then due",
         [](VirtualLink& bus) {
             bus.silent = {2};
             // In the middle of the try that runs from 3200 to 3300. An exchange cannot be broken
             // off, so the command goes at 3300.
             bus.when(3250ms, [&bus] { bus.poller.queueCommand(0, 0, false, 1); });
         },
         0, 3100, 3400, {"3200 2 version", "3300 1 relay 0 OFF", "3301 1 state", "3302 1 state"}},
    };
    for (const Case& c : cases) {
        VirtualLink bus(liveAndQuiet());
        c.setup(bus);
        // Runs to the end of the window checked. The start of the window leaves out the earlier
        // requests but not their effect.
        bus.runUntil(std::chrono::milliseconds(c.to));
        EXPECT_EQ(bus.sentTo(c.id, c.from, c.to), c.sent) << c.what;
    }
}

// The bus of the field report: one board that answers, nine that never do,
// a poll every 200 ms, a 500 ms time-out, the default longest wait (30 s);
// five minutes with a command to the live board every 1.237 s, so that
// commands come at every phase of the rounds and the tries.
TEST(LinkSchedule, NineSilentBoardsLeaveTheLiveBoardItsPace)
{
    LinkSettings link = liveAndQuiet();
    link.pollMs = 200;
    link.timeoutMs = 500;
    link.offlinePollMaxMs = 30000;
    link.boards = {{1, "live", 3}};
    for (int id = 2; id <= 10; ++id) link.boards.push_back({static_cast<std::uint8_t>(id), "silent" + std::to_string(id), 3});
    VirtualLink bus(link);
    for (int id = 2; id <= 10; ++id) bus.silent.insert(id);
    std::vector<long> asked;
    // Gives 239 commands from 5 s on. As 1237 leaves 1 when divided by 4, the relays take turns 0,
    // 1, 2, 3, and the time serves as a ticket that is different for each command.
    for (auto t = 5000ms; t < 300s; t += 1237ms) {
        asked.push_back(t.count());
        bus.when(t, [&bus, t] { bus.poller.queueCommand(0, static_cast<int>(t.count() % 4), true, static_cast<Ticket>(t.count())); });
    }
    bus.runUntil(300s);

    // The log split: commands, the live board's polls (not the read-backs),
    // each silent board's tries; all after the first round (4.5 s).
    std::vector<long> commands, reads;
    std::map<int, std::vector<long>> tries;
    // True while the line before was a command. The state read that follows is then its read-back
    // and is left out of reads, where it would look like a poll far too soon.
    bool readBack = false;
    for (const std::string& line : bus.sentTo(0, 5000)) {
        const long t = std::stol(line);
        const int id = std::stoi(line.substr(line.find(' ') + 1));
        if (line.find("relay") != std::string::npos) {
            commands.push_back(t);
        } else if (id == 1) {
            if (!readBack) reads.push_back(t);
        } else {
            tries[id].push_back(t);
        }
        readBack = line.find("relay") != std::string::npos;
    }

    // Each command within one silent board's time-out; most at once.
    ASSERT_EQ(commands.size(), asked.size());
    std::vector<long> waits;
    for (std::size_t n = 0; n < commands.size(); ++n) waits.push_back(commands[n] - asked[n]);
    std::sort(waits.begin(), waits.end());
    // The worst case is a command that comes just as a try begins and has to sit out its 500 ms.
    EXPECT_LE(waits.back(), link.timeoutMs);
    // The median: for at least half of the commands the link is free, or is with the live board
    // for 1 ms at most.
    EXPECT_LE(waits[waits.size() / 2], 1);

    // The live board read every poll_ms, some rounds held up by a try (a
    // try never fits in the 199 ms pause here), none by more than a time-out.
    int atPace = 0;
    for (std::size_t n = 1; n < reads.size(); ++n) {
        const long interval = reads[n] - reads[n - 1];
        EXPECT_GE(interval, link.pollMs);
        // The longest interval allowed is 200 + 500 + 3 = 703 ms: the pace, one full time-out and
        // room for three exchanges of 1 ms.
        EXPECT_LE(interval, link.pollMs + link.timeoutMs + 3);
        atPace += interval <= link.pollMs + 1;
    }
    // At least nine out of ten intervals must be 200 or 201 ms, so the delays permitted above have
    // to stay the exception.
    EXPECT_GE(atPace, 0.9 * static_cast<double>(reads.size() - 1));

    // The silent boards: at most a quarter of the link's time, and each tried
    // at least every 30 s (plus the round a try may wait for).
    std::size_t tryCount = 0;
    for (const auto& [id, times] : tries) {
        tryCount += times.size();
        for (std::size_t n = 1; n < times.size(); ++n) EXPECT_LE(times[n] - times[n - 1], 30000 + link.pollMs) << "ID " << id;
    }
    // The loop above says nothing about a board that was not tried at all, since it has no entry.
    // Nine entries prove that none was given up.
    EXPECT_EQ(tries.size(), 9u);
    // 295000 ms is the time looked at, from 5 s to 300 s. A quarter of it plus one time-out is
    // 74250 ms, which allows 148 tries of 500 ms for the nine boards together.
    EXPECT_LE(static_cast<double>(tryCount * link.timeoutMs), 0.25 * 295000 + link.timeoutMs);
}
