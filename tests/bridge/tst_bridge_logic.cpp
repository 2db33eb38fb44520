// The bridge's logic in-process: a link's polling and commands on a virtual
// clock (replies made up here, no I/O, no sleeping), and the MQTT side
// against a recording broker: what is published when, and which messages
// become commands.
#include "tools/kestrova-bridge/backoff.h"
#include "tools/kestrova-bridge/bridge.h"
#include "tools/kestrova-bridge/link_poller.h"
#include "protocol/frame_codec.h"
#include "testing/recording_mqtt.h"

#include <gtest/gtest.h>

using namespace kestrova;
using namespace kestrova::bridge;
using namespace std::chrono_literals;
using Message = kestrova::testing::RecordingMqtt::Message;

namespace {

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
    const std::uint8_t id = step.request.frame[1];
    // Active-low state bytes; a version text padded with zero bytes.
    const std::uint8_t state[] = {static_cast<std::uint8_t>(~inputs | 0xF0), static_cast<std::uint8_t>(~relays | 0xF0)};
    const std::uint8_t version[] = {'V', '2', '.', '2', '1', 0, 0, 0};
    std::span<const std::uint8_t> data;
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
    if (step.kind == Step::Kind::Wait)
        return "wait " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(step.until - start).count());
    return std::to_string(step.request.frame[1]) + " " + (step.what == Step::What::State ? "state" : step.describe().substr(step.what == Step::What::Version ? 5 : 0));
}

std::vector<std::string> kinds(const std::vector<PollEvent>& events)
{
    static const char* names[] = {"online", "offline", "state", "version", "error", "no reply", "dropped"};
    std::vector<std::string> out;
    for (const PollEvent& e : events) out.push_back(std::to_string(e.board) + " " + names[static_cast<int>(e.kind)] + (e.text.empty() ? "" : " " + e.text));
    return out;
}

}  // namespace

TEST(LinkPoller, PollsInTurnAndPutsACommandFirstThenReadsItBack)
{
    LinkPoller poller(twoBoards());
    const Time t0{};
    EXPECT_EQ(shown(poller.next(t0), t0), "wait " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Time::max() - t0).count()));
    poller.linkOpened(t0);

    // The first round: each board's version, then its state.
    std::vector<std::string> steps;
    std::vector<std::string> events;
    Time now = t0;
    for (int n = 0; n < 5; ++n) {
        const Step step = poller.next(now);
        steps.push_back(shown(step, t0));
        if (step.kind == Step::Kind::Wait) break;
        for (auto& e : kinds(poller.finished(step, reply(step), now))) events.push_back(e);
        now += 2ms;
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"1 version", "1 state", "2 version", "2 state", "wait 250"}));
    EXPECT_EQ(events, (std::vector<std::string>{"0 online ID 1", "0 version V2.21", "0 state", "1 online ID 2",
                                                "1 version V2.21", "1 state"}));

    // A command in the pause goes at once, and the state is read back before
    // anything else; the next round keeps its time.
    now = t0 + 100ms;
    ASSERT_EQ(poller.queueCommand(1, 2, true), LinkPoller::Verdict::Queued);
    const Step command = poller.next(now);
    EXPECT_EQ(shown(command, t0), "2 relay 2 ON");
    EXPECT_EQ(command.request.frame, protocol::buildFrame(2, 0xA2, std::vector<std::uint8_t>{0x04}));
    EXPECT_TRUE(kinds(poller.finished(command, reply(command), now)).empty());
    const Step readBack = poller.next(now);
    EXPECT_EQ(shown(readBack, t0), "2 state");
    const auto read = poller.finished(readBack, reply(readBack, 0, 0b0100), now);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].state.relays[2]);
    EXPECT_EQ(shown(poller.next(now), t0), "wait 250");
    EXPECT_EQ(shown(poller.next(t0 + 250ms), t0), "1 state");
}

TEST(LinkPoller, ASilentBoardGoesOfflineItsCommandsAreRefusedAndItComesBack)
{
    LinkPoller poller(twoBoards());
    Time now{};
    poller.linkOpened(now);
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
    EXPECT_EQ(round(false), (std::vector<std::string>{"0 state"}));
    EXPECT_EQ(round(false), (std::vector<std::string>{"0 state", "1 offline no reply to 2 polls"}));
    EXPECT_EQ(poller.queueCommand(1, 0, true), LinkPoller::Verdict::BoardOffline);
    // Back: its version is read again before its state.
    EXPECT_EQ(round(true), (std::vector<std::string>{"0 state", "1 online ID 2", "1 version V2.21", "1 state"}));
    EXPECT_EQ(poller.queueCommand(1, 0, true), LinkPoller::Verdict::Queued);
}

TEST(LinkPoller, AnErrorStatusChangesNoStateAndALostLinkDropsWhatWaits)
{
    LinkPoller poller(twoBoards());
    Time now{};
    poller.linkOpened(now);
    for (Step step = poller.next(now); step.kind == Step::Kind::Exchange; step = poller.next(now))
        poller.finished(step, reply(step), now);

    ASSERT_EQ(poller.queueCommand(0, 1, false), LinkPoller::Verdict::Queued);
    const Step command = poller.next(now);
    EXPECT_EQ(kinds(poller.finished(command, reply(command, 0, 0, 0x83), now)),
              (std::vector<std::string>{"0 error relay 1 OFF: Parameter Error!"}));
    EXPECT_EQ(poller.next(now).kind, Step::Kind::Wait);  // nothing read back: nothing changed

    ASSERT_EQ(poller.queueCommand(0, 3, true), LinkPoller::Verdict::Queued);
    EXPECT_EQ(kinds(poller.linkLost()),
              (std::vector<std::string>{"0 dropped relay 3 ON (link lost)", "0 offline link lost", "1 offline link lost"}));
    EXPECT_EQ(poller.queueCommand(0, 3, true), LinkPoller::Verdict::LinkDown);
    // Reopened: a fresh round that reads the versions again.
    poller.linkOpened(now + 1s);
    EXPECT_EQ(shown(poller.next(now + 1s), now), "1 version");
}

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

struct Target : CommandTarget {
    std::vector<std::string> asked;
    LinkPoller::Verdict verdict = LinkPoller::Verdict::Queued;
    LinkPoller::Verdict command(std::size_t board, int relay, bool on) override
    {
        asked.push_back(std::to_string(board) + " " + std::to_string(relay) + (on ? " ON" : " OFF"));
        return verdict;
    }
};

struct BridgeRig {
    Config config;
    kestrova::testing::RecordingMqtt mqtt;
    std::vector<std::string> lines;
    Log log{[this](const std::string& line) { lines.push_back(line); }};
    Target target;
    std::unique_ptr<Bridge> bridge;

    BridgeRig()
    {
        config.links = {twoBoards()};
        bridge = std::make_unique<Bridge>(config, mqtt, log, "2.21.0");
        bridge->setCommandTarget(&target);
    }
    std::vector<std::string> topics()
    {
        std::vector<std::string> out;
        for (const Message& m : mqtt.take()) out.push_back(m.topic + " " + (m.payload.starts_with("{") ? "{json}" : m.payload) + (m.retain ? "" : " (not retained)"));
        return out;
    }
};

}  // namespace

TEST(Bridge, PublishesEverythingRetainedOnEachConnectAndChangesOnly)
{
    BridgeRig rig;
    rig.bridge->boardOnline(0, true);  // before the broker: kept, not sent
    EXPECT_TRUE(rig.mqtt.take().empty());

    rig.bridge->connected();
    EXPECT_EQ(rig.mqtt.subscriptions(), (std::vector<std::string>{"kestrova/+/relay/+/set", "homeassistant/status"}));
    std::vector<std::string> first = rig.topics();
    ASSERT_EQ(first.size(), 1u + 2 * (8 + 1));
    EXPECT_EQ(first[0], "kestrova/status online");
    EXPECT_EQ(first[1], "homeassistant/switch/kestrova_kitchen/relay0/config {json}");
    EXPECT_EQ(first[8], "homeassistant/binary_sensor/kestrova_kitchen/input3/config {json}");
    EXPECT_EQ(first[9], "kestrova/kitchen/status online");
    EXPECT_EQ(first[18], "kestrova/garage/status offline");

    protocol::BoardState state;
    state.relays[1] = true;
    rig.bridge->boardState(0, state);
    EXPECT_EQ(rig.topics().size(), 8u);  // the first state: all of it
    state.inputs[3] = true;
    rig.bridge->boardState(0, state);
    rig.bridge->boardState(0, state);
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/input/3 ON"}));
    rig.bridge->boardVersion(0, "V2.21");
    const auto version = rig.topics();
    EXPECT_EQ(version.front(), "kestrova/kitchen/version V2.21");
    EXPECT_EQ(version.size(), 1u + 8);  // and the discovery with the version in it

    // Lost and back: everything retained again, the state included.
    rig.bridge->disconnected();
    rig.bridge->boardOnline(1, true);
    EXPECT_TRUE(rig.mqtt.take().empty());
    rig.bridge->connected();
    const auto again = rig.topics();
    EXPECT_EQ(again.size(), 1u + 2 * (8 + 1) + 1 + 8);
    EXPECT_NE(std::find(again.begin(), again.end(), "kestrova/kitchen/relay/1 ON"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "kestrova/garage/status online"), again.end());

    // A clean stop: every board and the bridge offline.
    rig.bridge->stopping();
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/status offline", "kestrova/garage/status offline",
                                                      "kestrova/status offline"}));
}

TEST(Bridge, DiscoveryNamesTheEntityItsTopicsAvailabilityAndDevice)
{
    BridgeRig rig;
    rig.bridge->connected();
    rig.mqtt.take();
    rig.bridge->boardVersion(1, "V2.21");
    const auto published = rig.mqtt.take();
    const Message& relay = published.at(1);
    EXPECT_EQ(relay.topic, "homeassistant/switch/kestrova_garage/relay0/config");
    EXPECT_EQ(relay.payload,
              R"({"name":"Relay 0","unique_id":"kestrova_garage_relay0","object_id":"kestrova_garage_relay0",)"
              R"("state_topic":"kestrova/garage/relay/0","payload_on":"ON","payload_off":"OFF",)"
              R"("command_topic":"kestrova/garage/relay/0/set","state_on":"ON","state_off":"OFF",)"
              R"("availability":[{"topic":"kestrova/status"},{"topic":"kestrova/garage/status"}],)"
              R"("availability_mode":"all","payload_available":"online","payload_not_available":"offline",)"
              R"("device":{"identifiers":["kestrova_garage"],"name":"garage","model":"Relay board, 4 relays, 4 inputs",)"
              R"("sw_version":"V2.21"},"origin":{"name":"kestrova-bridge","sw_version":"2.21.0"}})");
    EXPECT_TRUE(relay.retain);
    const Message& input = published.at(5);
    EXPECT_EQ(input.topic, "homeassistant/binary_sensor/kestrova_garage/input0/config");
    EXPECT_EQ(input.payload.find("command_topic"), std::string::npos);

    // Home Assistant restarted: the discovery again, nothing else.
    rig.bridge->message("homeassistant/status", "offline", false);
    EXPECT_TRUE(rig.mqtt.take().empty());
    rig.bridge->message("homeassistant/status", "online", false);
    EXPECT_EQ(rig.mqtt.take().size(), 16u);
}

TEST(Bridge, OnlyAWellFormedFreshCommandForAKnownBoardReachesItsLink)
{
    BridgeRig rig;
    struct Case {
        std::string topic;
        std::string payload;
        bool retained;
        std::string line;  // the one log line
    };
    const Case cases[] = {
        {"kestrova/garage/relay/3/set", "ON", false, "board garage: relay 3 ON asked"},
        {"kestrova/kitchen/relay/0/set", "OFF", false, "board kitchen: relay 0 OFF asked"},
        {"kestrova/garage/relay/3/set", "on", false, "ignored kestrova/garage/relay/3/set: payload must be ON or OFF, not \"on\""},
        {"kestrova/garage/relay/3/set", "", false, "ignored kestrova/garage/relay/3/set: payload must be ON or OFF, not \"\""},
        {"kestrova/garage/relay/3/set", std::string("O\0N", 3), false,
         "ignored kestrova/garage/relay/3/set: payload must be ON or OFF, not \"O\\x00N\""},
        {"kestrova/garage/relay/4/set", "ON", false, "ignored kestrova/garage/relay/4/set: no relay 4 (0 to 3)"},
        {"kestrova/garage/relay/03/set", "ON", false, "ignored kestrova/garage/relay/03/set: no relay 03 (0 to 3)"},
        {"kestrova/garage/input/0/set", "ON", false, "ignored kestrova/garage/input/0/set: not a command topic"},
        {"kestrova/cellar/relay/0/set", "ON", false, "ignored kestrova/cellar/relay/0/set ON: no board named cellar"},
        {"kestrova/garage/relay/0/set", "ON", true,
         "ignored kestrova/garage/relay/0/set ON: a retained command (publish commands without retain)"},
    };
    for (const Case& c : cases) {
        rig.lines.clear();
        rig.bridge->message(c.topic, c.payload, c.retained);
        EXPECT_EQ(rig.lines, std::vector<std::string>{c.line}) << c.topic;
    }
    EXPECT_EQ(rig.target.asked, (std::vector<std::string>{"1 3 ON", "0 0 OFF"}));
    EXPECT_TRUE(rig.mqtt.take().empty());

    rig.target.verdict = LinkPoller::Verdict::BoardOffline;
    rig.lines.clear();
    rig.bridge->message("kestrova/garage/relay/1/set", "ON", false);
    EXPECT_EQ(rig.lines, std::vector<std::string>{"dropped kestrova/garage/relay/1/set ON: board garage is offline"});
}
