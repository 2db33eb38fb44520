// The command line: what each good one asks for, and that each bad one is a
// usage error with a message naming what is wrong (never a crash).
#include "protocol/frame_codec.h"
#include "testing/table_rows.h"
#include "tools/kestrova-cli/board_frames.h"
#include "tools/kestrova-cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace kestrova::cli;
using kestrova::client::SerialTarget;
using kestrova::client::TcpTarget;
using kestrova::testing::rowName;
using kestrova::testing::TableRow;

namespace {

// Splits on white space, without the program's name. Quotes mean nothing here, so an argument with
// a space inside cannot be written in these rows; an empty line gives an empty list.
std::vector<std::string> argv(const std::string& line)
{
    std::vector<std::string> args;
    std::istringstream words(line);
    for (std::string a; words >> a;) args.push_back(a);
    return args;
}

// What the options ask for, in a few words, the request frame included.
std::string describe(const Options& o)
{
    // Builds one line of text from the parsed options, so a row compares link, ID, time-out,
    // command and frame in a single string. A changed default shows up in each row that relies on
    // it.
    std::string text;
    if (const auto* tcp = std::get_if<TcpTarget>(&o.link))
        text = "tcp " + tcp->host + ":" + std::to_string(tcp->port);
    else {
        // std::get throws if the link holds another alternative, so a link that is neither kind
        // fails the test instead of being described wrongly.
        const auto& s = std::get<SerialTarget>(o.link);
        text = "serial " + s.port + "@" + std::to_string(s.baud);
    }
    // This is the time-out in effect, not the one typed: without --timeout the rows expect 1000,
    // but 200 for scan.
    text += " id=" + std::to_string(o.id) + " timeout=" + std::to_string(o.effectiveTimeoutMs()) +
            (o.json ? " json" : "") + " " + commandName(o.command);
    switch (o.command) {
    case Command::Scan: text += " " + std::to_string(o.scanFirst) + "-" + std::to_string(o.scanLast); break;
    case Command::Watch:
        // count is optional; -1 marks one that was not given, a value the command line cannot
        // yield since --count must be 1 or more.
        text += " every=" + std::to_string(o.everyMs) + " count=" + std::to_string(o.count ? int(*o.count) : -1);
        break;
    default: {
        // The remaining commands are shown by the frame they send, so these rows check the
        // encoding as well as the parsing.
        const kestrova::client::Request r = requestFor(o);
        text += " [" + kestrova::protocol::hexText(r.frame) + "]";
        std::string ids;
        // Joins the IDs with commas, without one in front: 254 and 0 become "254,0". to_string
        // writes them as numbers, even if they are held as bytes.
        for (auto id : r.answeringIds) ids += (ids.empty() ? "" : ",") + std::to_string(id);
        text += " from " + ids;
    }
    }
    return text;
}

// An aggregate with a base: the inner braces of each row, as in {{"watch"}, ...}, fill TableRow,
// and the remaining values fill these fields.
struct GoodRow : TableRow {
    const char* line;
    const char* meaning;
};

class GoodCommandLines : public ::testing::TestWithParam<GoodRow> {};

TEST_P(GoodCommandLines, askForWhatTheySay)
{
    const ParseResult r = parseCommandLine(argv(GetParam().line));
    // ASSERT rather than EXPECT, because options from a failed parse are not worth describing; the
    // parser's message is printed instead.
    ASSERT_EQ(r.kind, ParseResult::Kind::Run) << r.text;
    EXPECT_EQ(describe(r.options), GetParam().meaning);
}

// Outputs become a bit mask: "0 2" is 1+4 = 05, and "3 3 1" is 8+2 = 0A, the repeat changing
// nothing. The checksum is the XOR of ID, code, length and data, so 01^A2^01^05 = A7. For send,
// "02 a7 00" gains its length 01 and checksum A4, and the reply is awaited from ID 2, the body's
// own, although id=1 is still the option's value. A whole frame goes out unchanged, even with A6
// where A7 would be right.
INSTANTIATE_TEST_SUITE_P(CliOptions, GoodCommandLines, ::testing::Values(
    GoodRow{{"read-state, defaults"}, "--tcp 127.0.0.1 read-state", "tcp 127.0.0.1:20108 id=1 timeout=1000 read-state [68 01 A7 01 00 A7 16] from 1"},
    GoodRow{{"options after the command, --opt=value"}, "read-version --tcp=localhost:4000 --id=3 --json --timeout 50", "tcp localhost:4000 id=3 timeout=50 json read-version [68 03 A6 01 00 A4 16] from 3"},
    GoodRow{{"relays-on 0 2"}, "--serial /dev/ttyUSB0 relays-on 0 2", "serial /dev/ttyUSB0@9600 id=1 timeout=1000 relays-on [68 01 A2 01 05 A7 16] from 1"},
    GoodRow{{"relays-off, repeated output"}, "--serial COM16 --baud 115200 relays-off 3 3 1", "serial COM16@115200 id=1 timeout=1000 relays-off [68 01 A3 01 0A A9 16] from 1"},
    GoodRow{{"set-id: old or new ID"}, "--tcp 10.0.0.2 --id 254 set-id 0", "tcp 10.0.0.2:20108 id=254 timeout=1000 set-id [68 FE A0 01 00 5F 16] from 254,0"},
    GoodRow{{"set-baud: the rate's index"}, "--tcp board-7.lab set-baud 57600", "tcp board-7.lab:20108 id=1 timeout=1000 set-baud [68 01 A1 01 04 A5 16] from 1"},
    GoodRow{{"scan, default range and wait"}, "--tcp 127.0.0.1 scan", "tcp 127.0.0.1:20108 id=1 timeout=200 scan 1-254"},
    GoodRow{{"scan, one ID"}, "--tcp 127.0.0.1 --timeout 30 scan 0", "tcp 127.0.0.1:20108 id=1 timeout=30 scan 0-0"},
    GoodRow{{"watch"}, "--tcp 127.0.0.1 watch --every 0 --count 3", "tcp 127.0.0.1:20108 id=1 timeout=1000 watch every=0 count=3"},
    GoodRow{{"watch, defaults"}, "--tcp 127.0.0.1 watch", "tcp 127.0.0.1:20108 id=1 timeout=1000 watch every=250 count=-1"},
    GoodRow{{"send a body"}, "--tcp 127.0.0.1 send 02 a7 00", "tcp 127.0.0.1:20108 id=1 timeout=1000 send [68 02 A7 01 00 A4 16] from 2"},
    GoodRow{{"send a body in one word"}, "--tcp 127.0.0.1 send 01A6", "tcp 127.0.0.1:20108 id=1 timeout=1000 send [68 01 A6 00 A7 16] from 1"},
    GoodRow{{"send a whole frame as it is, bad checksum kept"}, "--tcp 127.0.0.1 send 68 01 A7 01 00 A6 16", "tcp 127.0.0.1:20108 id=1 timeout=1000 send [68 01 A7 01 00 A6 16] from 1"}), rowName);

struct BadRow : TableRow {
    const char* line;
    const char* message;  // a part of it
};

// A separate fixture class from GoodCommandLines, so both can be instantiated under the same
// CliOptions prefix.
class BadCommandLines : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadCommandLines, areUsageErrors)
{
    const ParseResult r = parseCommandLine(argv(GetParam().line));
    EXPECT_EQ(r.kind, ParseResult::Kind::UsageError);
    // Looks for a part of the message, so a row pins the words that name the mistake and leaves
    // the rest free.
    EXPECT_NE(r.text.find(GetParam().message), std::string::npos) << r.text;
    // The message has to stay on one line, because the program's error output is checked elsewhere
    // as exactly two lines, message and hint.
    EXPECT_EQ(r.text.find('\n'), std::string::npos) << r.text;
    EXPECT_TRUE(r.hint.ends_with("--help")) << r.hint;
}

INSTANTIATE_TEST_SUITE_P(CliOptions, BadCommandLines, ::testing::Values(
    BadRow{{"nothing"}, "", "no command given"},
    BadRow{{"unknown command"}, "--tcp 127.0.0.1 read-stat", "unknown command 'read-stat'"},
    BadRow{{"unknown option"}, "--tcp 127.0.0.1 --verbose read-state", "unknown option --verbose"},
    BadRow{{"no link"}, "read-state", "no link"},
    BadRow{{"two links"}, "--tcp 127.0.0.1 --serial COM1 read-state", "not both"},
    BadRow{{"value missing"}, "read-state --tcp", "--tcp needs a value"},
    BadRow{{"ID 255"}, "--tcp 127.0.0.1 --id 255 read-state", "--id must be 0 to 254"},
    BadRow{{"ID negative"}, "--tcp 127.0.0.1 --id -1 read-state", "--id must be 0 to 254"},
    BadRow{{"ID not a number"}, "--tcp 127.0.0.1 --id 0x10 read-state", "--id must be 0 to 254"},
    BadRow{{"timeout 0"}, "--tcp 127.0.0.1 --timeout 0 read-state", "--timeout must be"},
    BadRow{{"output 4"}, "--tcp 127.0.0.1 relays-on 1 4", "OUT must be 0 to 3, not '4'"},
    BadRow{{"no output"}, "--tcp 127.0.0.1 relays-off", "at least one OUT"},
    BadRow{{"new ID 255"}, "--tcp 127.0.0.1 set-id 255", "new ID must be 0 to 254"},
    BadRow{{"set-id without ID"}, "--tcp 127.0.0.1 set-id", "set-id needs"},
    BadRow{{"rate not one of six"}, "--tcp 127.0.0.1 set-baud 14400", "RATE must be one of"},
    BadRow{{"port rate not one of six"}, "--serial COM1 --baud 300 read-state", "--baud must be one of"},
    BadRow{{"--baud without --serial"}, "--tcp 127.0.0.1 --baud 9600 read-state", "--baud belongs to --serial"},
    BadRow{{"COM17"}, "--serial COM17 read-state", "COM1 to COM16, not 'COM17'"},
    BadRow{{"bare device name"}, "--serial ttyUSB0 read-state", "COM1 to COM16, not 'ttyUSB0'"},
    BadRow{{"host with a bad character"}, "--tcp board_1 read-state", "--tcp must be HOST[:PORT] with HOST an IPv4 address or a name, not 'board_1'"},
    BadRow{{"dotted numbers, not IPv4"}, "--tcp 300.1.1.1 read-state", "IPv4 address or a name"},
    BadRow{{"three numbers"}, "--tcp 10.1.1 read-state", "IPv4 address or a name"},
    BadRow{{"IPv6"}, "--tcp ::1 read-state", "IPv6 ([::1]:PORT) is not supported yet"},
    BadRow{{"port 0"}, "--tcp 127.0.0.1:0 read-state", "--tcp must be HOST[:PORT] with PORT 1 to 65535, not '127.0.0.1:0'"},
    BadRow{{"port 65536"}, "--tcp 127.0.0.1:65536 read-state", "with PORT 1 to 65535"},
    BadRow{{"extra argument"}, "--tcp 127.0.0.1 read-state 1", "takes no arguments"},
    BadRow{{"scan range backwards"}, "--tcp 127.0.0.1 scan 9-3", "FIRST-LAST"},
    BadRow{{"scan range past 254"}, "--tcp 127.0.0.1 scan 1-255", "FIRST-LAST"},
    BadRow{{"--every before watch"}, "--tcp 127.0.0.1 --every 5 watch", "--every belongs to watch"},
    BadRow{{"--count 0"}, "--tcp 127.0.0.1 watch --count 0", "--count must be 1 or more"},
    BadRow{{"odd hex"}, "--tcp 127.0.0.1 send 01 A", "not hex byte pairs"},
    BadRow{{"not hex"}, "--tcp 127.0.0.1 send 01 XY", "not hex byte pairs"},
    BadRow{{"one byte"}, "--tcp 127.0.0.1 send 01", "an ID and a code"},
    BadRow{{"--id with send"}, "--tcp 127.0.0.1 --id 2 send 01 A7 00", "leave out --id"},
    BadRow{{"flag with a value"}, "--tcp 127.0.0.1 --json=1 read-state", "--json takes no value"}), rowName);

using K = ParseResult::Kind;

// firstLine is compared as a prefix, so the help text below the usage line can change without
// touching these rows.
struct HelpRow : TableRow {
    const char* line;
    K kind;
    const char* firstLine;
};

class HelpAndVersion : public ::testing::TestWithParam<HelpRow> {};

// Checks the kind first, since a usage error also carries text; that text is printed if the start
// does not match.
TEST_P(HelpAndVersion, winOverTheRest)
{
    const ParseResult r = parseCommandLine(argv(GetParam().line));
    EXPECT_EQ(r.kind, GetParam().kind);
    EXPECT_TRUE(r.text.starts_with(GetParam().firstLine)) << r.text;
}

// "--bogus -h" puts the bad option first, so the parser must not give up at the first error if
// help is asked for later. The two command rows leave out things a real run needs, an OUT or a
// link, and still expect that command's own usage line.
INSTANTIATE_TEST_SUITE_P(CliOptions, HelpAndVersion, ::testing::Values(
    HelpRow{{"--help"}, "--help", K::Help, "Usage: kestrova-cli LINK"},
    HelpRow{{"-h, with a bad option"}, "--bogus -h", K::Help, "Usage: kestrova-cli LINK"},
    HelpRow{{"command help"}, "--tcp 127.0.0.1 relays-on --help", K::Help, "Usage: kestrova-cli LINK [--id N] relays-on OUT..."},
    HelpRow{{"command help, no link"}, "watch --help", K::Help, "Usage: kestrova-cli LINK [--id N] watch [--every MS] [--count N]"},
    HelpRow{{"--version"}, "--version", K::Version, ""}), rowName);

}  // namespace
