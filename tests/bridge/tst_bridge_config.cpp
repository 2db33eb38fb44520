// The configuration file: defaults, every key read, and each mistake refused
// with the file, line and key (what exit status 2 prints).
#include "tools/kestrova-bridge/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace kestrova::bridge;

namespace {

// Feeds configuration text to the parser and checks either the settings that come out or the exact
// error. Most tests go through parse(), which touches no file; parseAndResolve() adds the second
// step, which reads the password and certificate files the text names, and loadConfig() is tried
// with a path that does not exist. The refusal tests are tables of Mistake rows built by joining
// TOML fragments, so the line number in an expected message follows from how many lines the
// fragments before it take up. Adding a line to a shared fragment shifts the numbers in the rows
// that use it.
constexpr const char* kOneBoard = R"(
[[link]]
name = "bus"
tcp = "127.0.0.1:20108"
[[link.board]]
id = 1
name = "kitchen"
)";

// The second argument is the name that errors begin with; no such file has to exist. The third
// turns up inside the default MQTT client ID.
ConfigResult parse(const std::string& text) { return parseConfig(text, "bridge.toml", "pi"); }

// Parsed, then the files it names read, as loadConfig does.
ConfigResult parseAndResolve(const std::string& text)
{
    // An error from the first step is returned as it is, so files are read only for text that
    // parsed. The Config is moved out, and parsed is not used again on that path.
    ConfigResult parsed = parse(text);
    if (auto* config = std::get_if<Config>(&parsed)) return resolveFiles(std::move(*config));
    return parsed;
}

std::string errorOf(const ConfigResult& r)
{
    // A result that holds a Config gives an empty text, so comparing with "" is how the tests
    // check for success, and a failure prints the parser's message.
    const auto* e = std::get_if<ConfigError>(&r);
    return e ? e->text() : "";
}

// A file in a fresh directory, removed with it.
struct TempFiles {
    std::filesystem::path dir;
    TempFiles()
    {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/bridge-config-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    // The files go when the object leaves its scope, so it must outlive each call that reads a
    // path handed out by write().
    ~TempFiles() { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // content is on disk before the path is returned.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

}  // namespace

TEST(BridgeConfig, DefaultsFillEveryKeyLeftOut)
{
    const ConfigResult r = parse(kOneBoard);
    // Has to be an ASSERT: going on after an error would make std::get below throw and hide the
    // parser's message.
    ASSERT_EQ(errorOf(r), "");
    const Config& c = std::get<Config>(r);
    EXPECT_EQ(c.mqtt.host, "localhost");
    // The port for a connection without TLS; the next test names a CA file and gets another
    // default.
    EXPECT_EQ(c.mqtt.port, 1883);
    // The "pi" in the middle is the last argument that parse() passes on.
    EXPECT_EQ(c.mqtt.clientId, "kestrova-bridge-pi-kestrova");
    EXPECT_EQ(c.mqtt.keepaliveS, 30);
    EXPECT_EQ(c.mqtt.baseTopic, "kestrova");
    EXPECT_TRUE(c.mqtt.discovery);
    EXPECT_EQ(c.mqtt.discoveryPrefix, "homeassistant");
    // Guards the indexing below, which would be undefined on an empty list.
    ASSERT_EQ(c.links.size(), 1u);
    EXPECT_EQ(c.links[0].pollMs, 1000);
    EXPECT_EQ(c.links[0].timeoutMs, 500);
    EXPECT_EQ(c.links[0].offlinePollMaxMs, 30000);
    EXPECT_EQ(c.links[0].describe(), "tcp 127.0.0.1:20108");
    EXPECT_EQ(c.links[0].boards[0].offlineAfter, 3);
}

TEST(BridgeConfig, ReadsEveryKeyAndThePasswordFromItsFile)
{
    TempFiles files;
    // The text ends in a newline and has a space inside. The newline must be dropped and the space
    // kept, which the check of mqtt.password below compares.
    const std::string password = files.write("password", "s3cret word\n");
    // A single letter is no certificate, yet the test expects success: resolving the files must
    // not depend on their content being valid PEM.
    const std::string ca = files.write("ca.pem", "x");
    const std::string cert = files.write("cert.pem", "x");
    const std::string key = files.write("key.pem", "x");
    // The raw string is broken off wherever a path from the fresh directory has to be put in,
    // since those paths differ from run to run.
    const ConfigResult r = parseAndResolve(R"(
[mqtt]
host = "broker.lan"
client_id = "bridge-a"
username = "kestrova"
password_file = ")" + password + R"("
ca_file = ")" + ca + R"("
cert_file = ")" + cert + R"("
key_file = ")" + key + R"("
keepalive_s = 60
base_topic = "plant/relays"
discovery = false
discovery_prefix = "ha"

[[link]]
name = "rs485"
serial = "/dev/ttyUSB0"
baud = 19200
poll_ms = 250
timeout_ms = 100
offline_poll_max_ms = 5000
[[link.board]]
id = 0
name = "pump-1"
offline_after = 5
[[link.board]]
id = 254
name = "pump_2"
[[link.board.relay]]
n = 3
name = "Pump"
[[link.board.input]]
n = 0
name = "Well lid"
device_class = "opening"
[[link.board.input]]
n = 2

[[link]]
name = "lan"
tcp = "relay-box:4001"
[[link.board]]
id = 0
name = "gate"

[[link]]
name = "lan-default-port"
tcp = "relay-box-2"
[[link.board]]
id = 0
name = "door"
)");
    ASSERT_EQ(errorOf(r), "");
    const Config& c = std::get<Config>(r);
    EXPECT_EQ(c.mqtt.port, 8883);  // TLS's port when none is given
    EXPECT_EQ(c.mqtt.password, "s3cret word");
    EXPECT_EQ(c.mqtt.clientId, "bridge-a");
    EXPECT_EQ(c.mqtt.baseTopic, "plant/relays");
    EXPECT_FALSE(c.mqtt.discovery);
    EXPECT_EQ(c.links[0].describe(), "serial /dev/ttyUSB0 at 19200 baud");
    EXPECT_EQ(c.links[0].offlinePollMaxMs, 5000);
    EXPECT_EQ(c.links[0].boards[0].offlineAfter, 5);
    // 254 is the highest ID accepted and the first board's 0 the lowest; 255 is refused in the
    // table of mistakes below.
    EXPECT_EQ(c.links[0].boards[1].id, 254);
    const BoardSettings& named = c.links[0].boards[1];
    // Relays are stored by their n and not by their order in the file: the single relay table has
    // n = 3 and lands at index 3, leaving index 0 with its defaults.
    EXPECT_EQ(named.relays[3].name, "Pump");
    EXPECT_EQ(named.relays[0].name, "");  // "Relay 0" in Home Assistant
    EXPECT_EQ(named.inputs[0].name, "Well lid");
    EXPECT_EQ(named.inputs[0].deviceClass, "opening");
    // The table for n = 2 gives nothing but its number. That is allowed and leaves the name empty,
    // whereas writing name = "" is refused.
    EXPECT_EQ(named.inputs[2].name, "");
    // This board has no input tables at all, and its inputs still exist with default values.
    EXPECT_EQ(c.links[0].boards[0].inputs[0].deviceClass, "");
    EXPECT_EQ(c.links[1].describe(), "tcp relay-box:4001");
    EXPECT_EQ(c.links[2].describe(), "tcp relay-box-2:20108");  // the tools' default port
}

struct Mistake {
    const char* what;
    std::string text;
    // The whole expected message. In the first table of mistakes, a text ending in a colon and a
    // space is compared as a beginning only.
    std::string error;
};

TEST(BridgeConfig, RefusesEachMistakeWithFileLineAndKey)
{
    const std::string link = "[[link]]\nname = \"bus\"\ntcp = \"127.0.0.1:20108\"\n";
    const std::string board = "[[link.board]]\nid = 1\nname = \"kitchen\"\n";
    const Mistake mistakes[] = {
        {"TOML syntax", "[mqtt\n", "bridge.toml:1: "},
        {"an unknown key", "[mqtt]\nhots = \"x\"\n" + link + board, "bridge.toml:2: mqtt.hots: unknown key"},
        {"an unknown table", "[mqt]\n" + link + board, "bridge.toml:1: mqt: unknown key"},
        {"a port out of range", "[mqtt]\nport = 70000\n" + link + board,
         "bridge.toml:2: mqtt.port: must be 1 to 65535"},
        {"a string for a number", "[mqtt]\nport = \"1883\"\n" + link + board,
         "bridge.toml:2: mqtt.port: must be a whole number"},
        {"a wildcard in the base topic", "[mqtt]\nbase_topic = \"a/+\"\n" + link + board,
         "bridge.toml:2: mqtt.base_topic: must be topic levels without + or #, none empty, not starting with $ or /"},
        {"a password without a user", "[mqtt]\npassword_file = \"/x\"\n" + link + board,
         "bridge.toml:2: mqtt.password_file: needs mqtt.username"},
        {"a certificate without its key", "[mqtt]\nca_file = \"/etc/hostname\"\ncert_file = \"/etc/hostname\"\n" + link + board,
         "bridge.toml:3: mqtt.cert_file: needs both mqtt.cert_file and mqtt.key_file"},
        {"no link at all", "[mqtt]\n", "bridge.toml: link: no [[link]]: nothing to bridge"},
        {"a link without a name", "[[link]]\ntcp = \"127.0.0.1:1\"\n" + board, "bridge.toml:1: link[0]: needs a name"},
        {"both tcp and serial", link + "serial = \"/dev/ttyUSB0\"\n" + board,
         "bridge.toml:1: link[0]: needs exactly one of tcp = \"HOST[:PORT]\" or serial = \"DEVICE\""},
        {"a tcp port out of range", "[[link]]\nname = \"bus\"\ntcp = \"127.0.0.1:0\"\n" + board,
         "bridge.toml:3: link[0].tcp: must be HOST[:PORT] with PORT 1 to 65535"},
        {"a tcp host that is no name", "[[link]]\nname = \"bus\"\ntcp = \"board_1:20108\"\n" + board,
         "bridge.toml:3: link[0].tcp: must be HOST[:PORT] with HOST an IPv4 address or a name"},
        {"a serial name that is no port", "[[link]]\nname = \"bus\"\nserial = \"ttyUSB0\"\n" + board,
         "bridge.toml:3: link[0].serial: must be a device path (/dev/ttyUSB0) or COM1 to COM16"},
        {"a rate the board does not know", "[[link]]\nname = \"bus\"\nserial = \"COM5\"\nbaud = 1200\n" + board,
         "bridge.toml:4: link[0].baud: must be one of 4800 9600 19200 38400 57600 115200"},
        // A float too large for a whole number once overflowed in the conversion (the fuzzer found it).
        {"a rate that is no whole number", "[[link]]\nname = \"bus\"\nserial = \"COM5\"\nbaud = 1e300\n" + board,
         "bridge.toml:4: link[0].baud: must be one of 4800 9600 19200 38400 57600 115200"},
        {"a baud rate on TCP", link + "baud = 9600\n" + board, "bridge.toml:4: link[0].baud: is for serial links only"},
        {"a poll too short", link + "poll_ms = 5\n" + board, "bridge.toml:4: link[0].poll_ms: must be 10 to 3600000"},
        {"an offline board tried more often than every second", link + "offline_poll_max_ms = 500\n" + board,
         "bridge.toml:4: link[0].offline_poll_max_ms: must be 1000 to 3600000"},
        {"a link without boards", link, "bridge.toml:1: link[0]: needs at least one [[link.board]]"},
        {"ID 255", link + "[[link.board]]\nid = 255\nname = \"x\"\n",
         "bridge.toml:5: link[0].board[0].id: must be 0 to 254"},
        {"a board without an ID", link + "[[link.board]]\nname = \"x\"\n",
         "bridge.toml:4: link[0].board[0]: needs an id (0 to 254)"},
        {"a name that cannot be a topic level", link + "[[link.board]]\nid = 1\nname = \"a/b\"\n",
         "bridge.toml:6: link[0].board[0].name: must be 1 to 64 letters, digits, _ or -"},
        {"a duplicate board name", link + board + "[[link]]\nname = \"bus2\"\ntcp = \"127.0.0.1:2\"\n" + board,
         "bridge.toml:12: link[1].board[0].name: board \"kitchen\" is named twice"},
        {"two boards with one ID on one link", link + board + "[[link.board]]\nid = 1\nname = \"garage\"\n",
         "bridge.toml:8: link[0].board[1].id: ID 1 is on link \"bus\" twice"},
        {"a duplicate link name", link + board + link + "[[link.board]]\nid = 2\nname = \"g\"\n",
         "bridge.toml:8: link[1].name: link \"bus\" is named twice"},
        {"a character other than ASCII", "[mqtt]\nhost = \"K\xC3\xBC" "che\"\n" + link + board,
         "bridge.toml:2: only ASCII (write other characters in strings as \\uXXXX)"},
        // toml++ stumbled on some characters in comments too (the fuzzer found it).
        {"a character other than ASCII in a comment", "# \xEF\xBB\x9F\n" + link + board,
         "bridge.toml:1: only ASCII (write other characters in strings as \\uXXXX)"},
        {"offline_after zero", link + "[[link.board]]\nid = 1\nname = \"x\"\noffline_after = 0\n",
         "bridge.toml:7: link[0].board[0].offline_after: must be 1 to 1000"},
        {"a relay without n", link + board + "[[link.board.relay]]\nname = \"Pump\"\n",
         "bridge.toml:7: link[0].board[0].relay[0]: needs an n (0 to 3)"},
        {"relay 4", link + board + "[[link.board.relay]]\nn = 4\n",
         "bridge.toml:8: link[0].board[0].relay[0].n: must be 0 to 3"},
        {"one input named twice", link + board + "[[link.board.input]]\nn = 1\n[[link.board.input]]\nn = 1\n",
         "bridge.toml:10: link[0].board[0].input[1].n: input 1 is named twice on this board"},
        {"an empty name", link + board + "[[link.board.input]]\nn = 1\nname = \"\"\n",
         "bridge.toml:9: link[0].board[0].input[0].name: must hold 1 to 64 characters"},
        {"a device class for a relay", link + board + "[[link.board.relay]]\nn = 1\ndevice_class = \"door\"\n",
         "bridge.toml:9: link[0].board[0].relay[0].device_class: unknown key"},
        {"a device class Home Assistant does not know", link + board +
             "[[link.board.input]]\nn = 1\ndevice_class = \"doorbell\"\n",
         "bridge.toml:9: link[0].board[0].input[0].device_class: must be one of Home Assistant's binary sensor "
         "classes: battery, battery_charging, carbon_monoxide, cold, connectivity, door, garage_door, gas, heat, "
         "light, lock, moisture, motion, moving, occupancy, opening, plug, power, presence, problem, running, "
         "safety, smoke, sound, tamper, update, vibration, window"},
    };
    for (const Mistake& m : mistakes) {
        const std::string error = errorOf(parse(m.text));
        // Checked for each row, so a syntax error must at least name the file and line; the row's
        // description is printed to tell which one failed.
        EXPECT_TRUE(error.starts_with(m.error)) << m.what << ": " << error;
        // This skips the exact comparison for the TOML syntax row alone; its wording comes from
        // the TOML library and may change with it.
        if (std::string_view(m.error).ends_with(": ")) continue;  // the parser's own words follow
        EXPECT_EQ(error, m.error) << m.what;
    }
}

TEST(BridgeConfig, RulesAndSchedulesReadIntoTheBoardsIndexRelayAndLocalTime)
{
    // The appended text starts with a board table, which TOML attaches to the last [[link]]. So
    // gate becomes the second board of the link "bus", with index 1, after kitchen with index 0.
    const std::string text = std::string(kOneBoard) + R"([[link.board]]
id = 2
name = "gate"
[[rule]]
name = "doorbell"
when = "gate.input.3:falling"
do = "kitchen.relay.1:pulse:800"
samples = 3
[[rule]]
name = "light"
when = "kitchen.input.0:change"
do = "gate.relay.2:toggle"
[[schedule]]
name = "night"
at = "22:30"
days = ["mon", "fri", "sun"]
do = "gate.relay.0:off"
catch_up = true
[[schedule]]
name = "dawn"
at = "06:05:09"
do = "gate.relay.0:on"
)";
    const ConfigResult r = parse(text);
    // Checked before std::get, which would throw on an error; the message is printed if this
    // fails.
    ASSERT_TRUE(std::holds_alternative<Config>(r)) << errorOf(r);
    const Config& c = std::get<Config>(r);
    ASSERT_EQ(c.rules.size(), 2u);
    const RuleSettings& bell = c.rules[0];
    EXPECT_EQ(bell.name, "doorbell");
    // The rule names the board as "gate"; parsing has already turned that into its index. An
    // unknown name therefore fails while parsing and not when the rule fires.
    EXPECT_EQ(bell.board, 1u);
    EXPECT_EQ(bell.input, 3);
    EXPECT_EQ(bell.edge, RuleSettings::Edge::Falling);
    EXPECT_EQ(bell.samples, 3);
    EXPECT_EQ(bell.action.board, 0u);
    EXPECT_EQ(bell.action.relay, 1);
    EXPECT_EQ(bell.action.action.verb, SwitchAction::Verb::Pulse);
    // The number after pulse: is in milliseconds.
    EXPECT_EQ(bell.action.action.pulse, std::chrono::milliseconds(800));
    EXPECT_EQ(c.rules[1].edge, RuleSettings::Edge::Change);
    // The second rule gives no samples, so one poll is enough by default.
    EXPECT_EQ(c.rules[1].samples, 1);
    EXPECT_EQ(c.rules[1].action.action.verb, SwitchAction::Verb::Toggle);
    ASSERT_EQ(c.schedules.size(), 2u);
    const ScheduleSettings& night = c.schedules[0];
    EXPECT_EQ(night.secondOfDay, 22 * 3600 + 30 * 60);
    // Index 0 is Sunday, whatever order the file lists the days in: "mon", "fri", "sun" set the
    // indexes 1, 5 and 0.
    EXPECT_EQ(night.days, (std::array<bool, 7>{true, true, false, false, false, true, false}));
    EXPECT_EQ(night.action.board, 1u);
    EXPECT_EQ(night.action.action.verb, SwitchAction::Verb::Off);
    EXPECT_TRUE(night.catchUp);
    // The seconds in "06:05:09" count too: 21600 + 300 + 9 = 21909. An HH:MM time such as the
    // night's leaves them at 0.
    EXPECT_EQ(c.schedules[1].secondOfDay, 6 * 3600 + 5 * 60 + 9);
    // Leaving out days means every day, while an empty list is refused in the next test.
    EXPECT_EQ(c.schedules[1].days, (std::array<bool, 7>{true, true, true, true, true, true, true}));
    EXPECT_FALSE(c.schedules[1].catchUp);
}

TEST(BridgeConfig, RefusesARuleOrScheduleThatCouldNotBeCarriedOut)
{
    const std::string rule = std::string(kOneBoard) + "[[rule]]\nname = \"bell\"\n";  // [[rule]] at line 8
    const std::string when = "when = \"kitchen.input.0:rising\"\n";
    const std::string schedule = std::string(kOneBoard) + "[[schedule]]\nname = \"night\"\n";
    const std::string off = "do = \"kitchen.relay.0:off\"\n";
    // The numeric rows sit just outside the limits: 19 and 86400001 for a pulse of 20 to 86400000
    // ms. The last row's second schedule has neither at nor do, so it also fixes that a name used
    // twice is reported ahead of missing keys.
    const Mistake mistakes[] = {
        {"a board that does not exist", rule + "when = \"garage.input.0:rising\"\n" + off,
         "bridge.toml:10: rule[0].when: no board named \"garage\" (the boards: kitchen)"},
        {"an input that does not exist", rule + "when = \"kitchen.input.4:rising\"\n" + off,
         "bridge.toml:10: rule[0].when: input must be 0 to 3, not '4'"},
        {"an edge that is none", rule + "when = \"kitchen.input.0:high\"\n" + off,
         "bridge.toml:10: rule[0].when: must be <board>.input.<n>:rising, falling or change"},
        {"a relay for an input", rule + "when = \"kitchen.relay.0:rising\"\n" + off,
         "bridge.toml:10: rule[0].when: must be <board>.input.<n>:rising, falling or change"},
        {"a relay that does not exist", rule + when + "do = \"kitchen.relay.7:on\"\n",
         "bridge.toml:11: rule[0].do: relay must be 0 to 3, not '7'"},
        {"a pulse too short", rule + when + "do = \"kitchen.relay.1:pulse:19\"\n",
         "bridge.toml:11: rule[0].do: pulse must be 20 to 86400000 ms, not '19'"},
        {"a pulse too long", rule + when + "do = \"kitchen.relay.1:pulse:86400001\"\n",
         "bridge.toml:11: rule[0].do: pulse must be 20 to 86400000 ms, not '86400001'"},
        {"a pulse with a sign", rule + when + "do = \"kitchen.relay.1:pulse:+50\"\n",
         "bridge.toml:11: rule[0].do: pulse must be 20 to 86400000 ms, not '+50'"},
        {"a verb that is none", rule + when + "do = \"kitchen.relay.1:flip\"\n",
         "bridge.toml:11: rule[0].do: must be <board>.relay.<n>:on, off, toggle or pulse:<ms>"},
        {"a rule doing nothing", rule + when, "bridge.toml:8: rule[0]: needs do = \"<board>.relay.<n>:on, off, toggle or pulse:<ms>\""},
        {"samples zero", rule + when + off + "samples = 0\n", "bridge.toml:12: rule[0].samples: must be 1 to 100"},
        {"a duplicate rule name", rule + when + off + "[[rule]]\nname = \"bell\"\n" + when + off,
         "bridge.toml:13: rule[1].name: rule \"bell\" is named twice: first at bridge.toml:9"},
        {"a time past midnight", schedule + "at = \"24:00\"\n" + off,
         "bridge.toml:10: schedule[0].at: must be a local time HH:MM or HH:MM:SS, 00:00 to 23:59:59"},
        {"a time without its zero", schedule + "at = \"7:30\"\n" + off,
         "bridge.toml:10: schedule[0].at: must be a local time HH:MM or HH:MM:SS, 00:00 to 23:59:59"},
        {"a day that is none", schedule + "at = \"07:30\"\ndays = [\"mon\", \"Tue\"]\n" + off,
         "bridge.toml:11: schedule[0].days: must hold mon, tue, wed, thu, fri, sat or sun, not \"Tue\""},
        {"no day at all", schedule + "at = \"07:30\"\ndays = []\n" + off,
         "bridge.toml:11: schedule[0].days: must name at least one day"},
        {"a schedule on a board that does not exist", schedule + "at = \"07:30\"\ndo = \"pump.relay.0:off\"\n",
         "bridge.toml:11: schedule[0].do: no board named \"pump\" (the boards: kitchen)"},
        {"a duplicate schedule name", schedule + "at = \"07:30\"\n" + off + "[[schedule]]\nname = \"night\"\n",
         "bridge.toml:13: schedule[1].name: schedule \"night\" is named twice: first at bridge.toml:9"},
    };
    for (const Mistake& m : mistakes) EXPECT_EQ(errorOf(parse(m.text)), m.error) << m.what;
}

// Parsing reads no file (tests and the fuzzer parse text alone); the second
// step reads them and reports a fault at the key that names the file.
TEST(BridgeConfig, NamedFilesAreReadAfterParsingWithFileLineAndKey)
{
    TempFiles files;
    // Holds nothing but a newline. Since the line end is not part of a password, this has to count
    // as empty.
    const std::string empty = files.write("empty", "\n");
    const std::string link = "[[link]]\nname = \"bus\"\ntcp = \"127.0.0.1:20108\"\n[[link.board]]\nid = 1\nname = \"k\"\n";
    const Mistake mistakes[] = {
        {"a password file that is not there", "[mqtt]\nusername = \"u\"\npassword_file = \"/nonexistent/pw\"\n" + link,
         "bridge.toml:3: mqtt.password_file: cannot read /nonexistent/pw: No such file or directory"},
        {"an empty password file", "[mqtt]\nusername = \"u\"\npassword_file = \"" + empty + "\"\n" + link,
         "bridge.toml:3: mqtt.password_file: " + empty + " is empty"},
        {"a CA file that is not there", "[mqtt]\n\nca_file = \"/nonexistent/ca.pem\"\n" + link,
         "bridge.toml:3: mqtt.ca_file: cannot read /nonexistent/ca.pem: No such file or directory"},
    };
    for (const Mistake& m : mistakes) {
        const ConfigResult parsed = parse(m.text);
        // The same text must pass the first step, even with a path that does not exist; an error
        // here would mean that parsing had begun to open files.
        ASSERT_EQ(errorOf(parsed), "") << m.what;
        // Before the second step the password is still empty, also in the rows that name a
        // password file.
        EXPECT_EQ(std::get<Config>(parsed).mqtt.password, "") << m.what;
        // Parses the text again from the start, then reads the files. The error must still carry
        // the line of the key, so that position has to survive from the first step to the second.
        EXPECT_EQ(errorOf(parseAndResolve(m.text)), m.error) << m.what;
    }
}

TEST(BridgeConfig, TakesAByteOrderMark)
{
    // The three bytes are not ASCII, which the parser refuses elsewhere, even in a comment. They
    // are accepted here because they are the byte order mark at the very start of the text.
    EXPECT_EQ(errorOf(parse("\xEF\xBB\xBF# Kitchen and garage\n" + std::string(kOneBoard))), "");
}

TEST(BridgeConfig, AMissingFileIsAConfigurationError)
{
    // No text was read, so the message has the path but neither line nor key.
    EXPECT_EQ(errorOf(loadConfig("/nonexistent/bridge.toml", "pi")),
              "/nonexistent/bridge.toml: No such file or directory");
}

TEST(BridgeConfig, ReadsEachRelaysPromiseAndTheInterlocks)
{
    // The tables that follow belong to kitchen, the last board opened by kOneBoard. Relays 1 and 3
    // are described and relays 0 and 2 left out, so both given and default values can be checked.
    const ConfigResult r = parse(std::string(kOneBoard) + R"(
[[link.board.relay]]
n = 1
pulse_ms = 800
on_return = "off"
[[link.board.relay]]
n = 3
max_on_s = 3600
on_return = "last"
[[link.board.interlock]]
relays = [2, 3]
mode = "refuse"
dead_ms = 0
[[link.board.interlock]]
relays = [0, 1]
)");
    ASSERT_TRUE(std::holds_alternative<Config>(r)) << errorOf(r);
    const BoardSettings& b = std::get<Config>(r).links[0].boards[0];
    // Relay 0 has no table and gets 0, which means latching: the relay stays as switched.
    EXPECT_EQ(b.safety[0].pulseMs, 0);
    // Like the names, the safety settings are indexed by n: the first relay table has n = 1 and
    // fills index 1.
    EXPECT_EQ(b.safety[1].pulseMs, 800);
    EXPECT_EQ(b.safety[1].onReturn, RelaySafety::OnReturn::Off);
    EXPECT_EQ(b.safety[3].maxOnS, 3600);
    EXPECT_EQ(b.safety[3].onReturn, RelaySafety::OnReturn::Last);
    ASSERT_EQ(b.interlocks.size(), 2u);
    // Groups keep the order of the file, so the one with relays 2 and 3 comes first although its
    // numbers are higher.
    EXPECT_EQ(b.interlocks[0].relays, (std::vector<int>{2, 3}));
    EXPECT_EQ(b.interlocks[0].mode, InterlockSettings::Mode::Refuse);
    // A dead time of 0 that is written down must stay 0 and not be taken for a missing key, which
    // gives 200 as in the second group.
    EXPECT_EQ(b.interlocks[0].deadMs, 0);
    // The second group gives just its relays, so its mode and dead time are the defaults.
    EXPECT_EQ(b.interlocks[1].mode, InterlockSettings::Mode::SwitchOver);
    EXPECT_EQ(b.interlocks[1].deadMs, 200);
}

TEST(BridgeConfig, RefusesAPromiseItCouldNotKeepNamingBothPlaces)
{
    const std::string head = std::string(kOneBoard);  // the board's table ends on line 7
    const Mistake mistakes[] = {
        {"a pulse too short", head + "[[link.board.relay]]\nn = 0\npulse_ms = 19\n",
         "bridge.toml:10: link[0].board[0].relay[0].pulse_ms: must be 0 (latching) or from 20 to 86400000"},
        {"a cap too long", head + "[[link.board.relay]]\nn = 0\nmax_on_s = 604801\n",
         "bridge.toml:10: link[0].board[0].relay[0].max_on_s: must be 0 to 604800"},
        {"pulse_ms with max_on_s", head + "[[link.board.relay]]\nn = 0\npulse_ms = 500\nmax_on_s = 10\n",
         "bridge.toml:11: link[0].board[0].relay[0].max_on_s: a pulse relay (pulse_ms at line 10) ends by itself: "
         "give pulse_ms or max_on_s, not both"},
        {"an unknown return state", head + "[[link.board.relay]]\nn = 0\non_return = \"restore\"\n",
         "bridge.toml:10: link[0].board[0].relay[0].on_return: must be leave, off, on or last"},
        {"one relay's table twice", head + "[[link.board.relay]]\nn = 0\n[[link.board.relay]]\nn = 0\n",
         "bridge.toml:11: link[0].board[0].relay[1].n: relay 0 is named twice on this board"},
        {"a group of one", head + "[[link.board.interlock]]\nrelays = [1]\n",
         "bridge.toml:9: link[0].board[0].interlock[0].relays: must be a list of 2 to 4 different relays, 0 to 3"},
        {"a relay twice in a group", head + "[[link.board.interlock]]\nrelays = [1, 1]\n",
         "bridge.toml:9: link[0].board[0].interlock[0].relays: must be a list of 2 to 4 different relays, 0 to 3"},
        {"relay 4", head + "[[link.board.interlock]]\nrelays = [1, 4]\n",
         "bridge.toml:9: link[0].board[0].interlock[0].relays: must be a list of 2 to 4 different relays, 0 to 3"},
        {"an unknown mode", head + "[[link.board.interlock]]\nrelays = [0, 1]\nmode = \"both\"\n",
         "bridge.toml:10: link[0].board[0].interlock[0].mode: must be switch_over or refuse"},
        {"a dead time too long", head + "[[link.board.interlock]]\nrelays = [0, 1]\ndead_ms = 60001\n",
         "bridge.toml:10: link[0].board[0].interlock[0].dead_ms: must be 0 to 60000"},
        {"a relay in two groups", head + "[[link.board.interlock]]\nrelays = [0, 1]\n[[link.board.interlock]]\nrelays = [2, 1]\n",
         "bridge.toml:11: link[0].board[0].interlock[1].relays: relay 1 is already in the interlock at line 9"},
        {"two of a group ON on return",
         head + "[[link.board.relay]]\nn = 0\non_return = \"on\"\n[[link.board.relay]]\nn = 2\non_return = \"on\"\n"
                "[[link.board.interlock]]\nrelays = [0, 1, 2]\n",
         "bridge.toml:15: link[0].board[0].interlock[0].relays: relays 0 (line 9) and 2 (line 12) both have "
         "on_return = \"on\": at most one of a group may be ON"},
    };
    // Compared in full, so the second place named inside a message is checked as strictly as the
    // first.
    for (const Mistake& m : mistakes) EXPECT_EQ(errorOf(parse(m.text)), m.error) << m.what;
}
