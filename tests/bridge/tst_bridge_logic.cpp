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

#include <set>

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
        bridge->setInstanceRecord(R"({"host":"pi"})");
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
    EXPECT_EQ(rig.mqtt.subscriptions(),
              (std::vector<std::string>{"kestrova/+/relay/+/set", "kestrova/status", "homeassistant/status"}));
    // No board's discovery before its first poll is over.
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/status online", "kestrova/bridge {json}",
                                                      "kestrova/kitchen/status online", "kestrova/garage/status offline",
                                                      "homeassistant/binary_sensor/kestrova/connectivity/config {json}"}));

    protocol::BoardState state;
    state.relays[1] = true;
    rig.bridge->boardState(0, state);
    EXPECT_EQ(rig.topics().size(), 8u);  // the first state: all of it
    state.inputs[3] = true;
    rig.bridge->boardState(0, state);
    rig.bridge->boardState(0, state);
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/input/3 ON"}));
    rig.bridge->boardVersion(0, "V2.21");
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/version V2.21"}));

    // The first poll over: the board's discovery, once per connection.
    rig.bridge->boardPolled(0);
    const auto discovery = rig.topics();
    ASSERT_EQ(discovery.size(), 8u);
    EXPECT_EQ(discovery[0], "homeassistant/switch/kestrova_kitchen/relay0/config {json}");
    EXPECT_EQ(discovery[7], "homeassistant/binary_sensor/kestrova_kitchen/input3/config {json}");
    rig.bridge->boardPolled(0);
    rig.bridge->boardVersion(0, "V2.22");
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/version V2.22"}));

    // Lost and back: everything retained again, the state included, and the
    // discovery of every board polled by then.
    rig.bridge->disconnected();
    rig.bridge->boardOnline(1, true);
    EXPECT_TRUE(rig.mqtt.take().empty());
    rig.bridge->connected();
    const auto again = rig.topics();
    EXPECT_EQ(again.size(), 3u + (1 + 1 + 8 + 8) + 1);
    EXPECT_NE(std::find(again.begin(), again.end(), "kestrova/kitchen/relay/1 ON"), again.end());
    EXPECT_NE(std::find(again.begin(), again.end(), "kestrova/garage/status online"), again.end());

    // A late last will of a bridge this one took over from is answered.
    rig.bridge->message("kestrova/status", "offline", false);
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/status online"}));

    // A clean stop: every board and the bridge offline, and no answer to its own.
    rig.bridge->stopping();
    EXPECT_EQ(rig.topics(), (std::vector<std::string>{"kestrova/kitchen/status offline", "kestrova/garage/status offline",
                                                      "kestrova/status offline"}));
    rig.bridge->message("kestrova/status", "offline", false);
    EXPECT_TRUE(rig.mqtt.take().empty());
}

// One golden config per kind of entity: a named relay, a named input with its
// device class, the bridge's connectivity.
TEST(Bridge, DiscoveryAsHomeAssistantReadsIt)
{
    BridgeRig rig;
    rig.config.links[0].boards[1].relays[0].name = "Pump";
    rig.config.links[0].boards[1].inputs[1] = {"Front door", "door"};
    rig.bridge = std::make_unique<Bridge>(rig.config, rig.mqtt, rig.log, "2.21.0");
    rig.bridge->connected();
    const auto first = rig.mqtt.take();
    const Message& bridge = first.back();
    EXPECT_EQ(bridge.topic, "homeassistant/binary_sensor/kestrova/connectivity/config");
    EXPECT_EQ(bridge.payload,
              R"({"name":"Connection","unique_id":"kestrova_connectivity",)"
              R"("default_entity_id":"binary_sensor.kestrova_connectivity","object_id":"kestrova_connectivity",)"
              R"("state_topic":"kestrova/status","payload_on":"online","payload_off":"offline",)"
              R"("device_class":"connectivity","entity_category":"diagnostic",)"
              R"("device":{"identifiers":["kestrova"],"name":"kestrova-bridge kestrova","model":"kestrova-bridge",)"
              R"("sw_version":"2.21.0"},"origin":{"name":"kestrova-bridge","sw_version":"2.21.0"}})");

    rig.bridge->boardVersion(1, "V2.21");
    rig.bridge->boardPolled(1);
    const auto published = rig.mqtt.take();
    const std::string availability =
        R"("availability":[{"topic":"kestrova/status","payload_available":"online","payload_not_available":"offline"},)"
        R"({"topic":"kestrova/garage/status","payload_available":"online","payload_not_available":"offline"}],)"
        R"("availability_mode":"all",)";
    const std::string device =
        R"("device":{"identifiers":["kestrova_garage"],"name":"garage","model":"Relay board, 4 relays, 4 inputs",)"
        R"("sw_version":"V2.21","via_device":"kestrova"},"origin":{"name":"kestrova-bridge","sw_version":"2.21.0"}})";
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
    for (const std::string base : {"a/b", "a_b", "a-b", "a", "A/b"}) {
        nodes.insert(bridgeNodeId(base));
        for (const std::string board : {"b", "b_c", "c"}) nodes.insert(nodeId(base, board));
    }
    EXPECT_EQ(nodes.size(), 5u * 4);
    EXPECT_EQ(nodeId("kestrova", "garage"), "kestrova_garage");
    EXPECT_EQ(nodeId("home/Kestrova_x", "garage"), "home-2FKestrova-5Fx_garage");

    // Entity IDs: lower case, [a-z0-9_], a later clash numbered.
    Config config;
    config.mqtt.baseTopic = "home/Kestrova";
    LinkSettings link = twoBoards();
    link.boards = {{1, "Garage", 3}, {2, "garage", 3}};
    config.links = {link};
    const Discovery discovery(config, "2.21.0");
    EXPECT_NE(discovery.bridge().payload.find(R"("default_entity_id":"binary_sensor.home_kestrova_connectivity")"),
              std::string::npos);
    const auto first = discovery.board(0, std::nullopt);
    const auto second = discovery.board(1, std::nullopt);
    EXPECT_NE(first[0].payload.find(R"("default_entity_id":"switch.home_kestrova_garage_relay0")"), std::string::npos);
    EXPECT_NE(second[0].payload.find(R"("default_entity_id":"switch.home_kestrova_garage_relay0_2")"), std::string::npos);
    EXPECT_EQ(discovery.topics().size(), 1u + 16);
    config.mqtt.discovery = false;
    EXPECT_TRUE(Discovery(config, "2.21.0").topics().empty());
}

TEST(Bridge, HomeAssistantBackOnlineGetsDiscoveryOnceAfterARandomWait)
{
    BridgeRig rig;
    Time now{};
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
    rig.bridge->tick(now + 1999ms);
    EXPECT_TRUE(rig.mqtt.take().empty());
    rig.bridge->tick(now + 2000ms);
    const auto burst = rig.topics();
    EXPECT_EQ(burst.size(), 1u + 8);  // the bridge's and the polled board's
    EXPECT_EQ(burst[1], "homeassistant/switch/kestrova_garage/relay0/config {json}");
    rig.bridge->tick(now + 60s);
    EXPECT_TRUE(rig.mqtt.take().empty());
}

TEST(Instance, ABaseIsFreeTakenOverOrLeftToItsLiveBridge)
{
    const Instance self{"pi", 200, "2.21.0", "2026-12-17T15:00:00Z"};
    const auto record = [](const std::string& host, long long pid) { return Instance{host, pid, "2.20.0", "x"}.record(); };
    const auto runs = [](long long pid) { return pid == 100; };
    struct Case {
        std::string record;
        std::string status;
        Claim::Kind kind;
    };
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
    const auto other = claimBase(record("nas", 101), "online", self, runs).other;
    ASSERT_TRUE(other);
    EXPECT_EQ(other->describe(), "pid 101 on host nas (kestrova-bridge 2.20.0, started x)");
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
         "ignored kestrova/garage/relay/0/set ON: a retained command (publish commands without retain); cleared"},
    };
    for (const Case& c : cases) {
        rig.lines.clear();
        rig.bridge->message(c.topic, c.payload, c.retained);
        EXPECT_EQ(rig.lines, std::vector<std::string>{c.line}) << c.topic;
    }
    EXPECT_EQ(rig.target.asked, (std::vector<std::string>{"1 3 ON", "0 0 OFF"}));
    // The retained command cleared; the echo of that is no command.
    EXPECT_EQ(rig.mqtt.take(), (std::vector<Message>{{"kestrova/garage/relay/0/set", "", true}}));
    rig.lines.clear();
    rig.bridge->message("kestrova/garage/relay/0/set", "", false);
    EXPECT_TRUE(rig.lines.empty());

    rig.target.verdict = LinkPoller::Verdict::BoardOffline;
    rig.lines.clear();
    rig.bridge->message("kestrova/garage/relay/1/set", "ON", false);
    EXPECT_EQ(rig.lines, std::vector<std::string>{"dropped kestrova/garage/relay/1/set ON: board garage is offline"});
}
