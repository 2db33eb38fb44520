// The tools' one grammar for what users type (tools/board-client/user_text.h):
// every form each tool accepts, and the phrase each refusal carries.
#include "tools/board-client/port_location.h"
#include "tools/board-client/user_text.h"

#include <gtest/gtest.h>

using namespace kestrova::client;

namespace {

// A text, what it reads as ("" when refused), and the refusal's phrase ("" when read).
struct Case {
    const char* what;
    const char* text;
    const char* value;
    const char* refused;
};

// Folds host and port into one string, so that a table row can hold both: relay-box and 20108
// become "relay-box 20108". A refused target gives "".
std::string shown(const Read<TcpTarget>& r)
{
    return r.value ? r.value->host + " " + std::to_string(r.value->port) : "";
}

// Checks both sides of each text: a refused one must yield no value, and one that is read must
// carry no phrase. The std::string arguments make EXPECT_EQ compare characters, not pointers.
void expectCase(const Case& c, const std::string& value, const std::string& refused)
{
    EXPECT_EQ(value, c.value) << c.what << ": '" << c.text << "'";
    EXPECT_EQ(refused, c.refused) << c.what << ": '" << c.text << "'";
}

// A device path or a COM name here, only a COM name on Windows.
const std::string kSerialRule = "must be " + portNamingHint();
constexpr const char* kHostRule = "must be HOST[:PORT] with HOST an IPv4 address or a name";
// Begins with the same words as kHostRule, so only a comparison of the whole phrase tells the two
// refusals apart.
constexpr const char* kIPv6Rule = "must be HOST[:PORT] with HOST an IPv4 address or a name: IPv6 ([::1]:PORT) is not supported yet";
constexpr const char* kPortRule = "must be HOST[:PORT] with PORT 1 to 65535";

}  // namespace

TEST(UserText, LinkTargets)
{
    const Case tcp[] = {
        {"a name alone takes the default port", "relay-box", "relay-box 20108", ""},
        {"an address and a port", "127.0.0.1:4001", "127.0.0.1 4001", ""},
        {"a dotted name", "relay-box.lan:1", "relay-box.lan 1", ""},
        {"the highest port", "h:65535", "h 65535", ""},
        {"port 0", "127.0.0.1:0", "", kPortRule},
        {"port 65536", "127.0.0.1:65536", "", kPortRule},
        {"an empty port", "127.0.0.1:", "", kPortRule},
        {"a signed port", "127.0.0.1:+80", "", kPortRule},
        {"leading zeros", "h:000000000000000000000080", "h 80", ""},
        {"more digits than 64 bits hold", "h:99999999999999999999999", "", kPortRule},
        {"an empty host", ":20108", "", kHostRule},
        {"a character no host name holds", "board_1", "", kHostRule},
        {"dotted numbers past 255", "300.1.1.1", "", kHostRule},
        {"three numbers", "10.1.1", "", kHostRule},
        {"IPv6 without brackets", "::1", "", kIPv6Rule},
        {"IPv6 in brackets", "[::1]:20108", "", kIPv6Rule},
    };
    for (const Case& c : tcp) {
        const auto r = parseTcpTarget(c.text);
        expectCase(c, shown(r), r.rule);
    }
    // The rows keep c_str() of kSerialRule, which works because that string lives at namespace
    // scope and outlasts the table.
    const Case serial[] = {
        {"a device path", "/dev/ttyUSB0", "/dev/ttyUSB0", ""},
        {"COM1", "COM1", "COM1", ""},
        {"COM16", "COM16", "COM16", ""},
        {"COM17", "COM17", "", kSerialRule.c_str()},
        {"a bare device name", "ttyUSB0", "", kSerialRule.c_str()},
    };
    for (const Case& c : serial) {
        const auto r = parseSerialPort(c.text);
        expectCase(c, r.value.value_or(""), r.rule);
    }
}

TEST(UserText, NumbersAndRates)
{
    // Used for its phrase alone, to show that the unit follows the upper limit.
    const NumberRule ms{1, 600000, "ms"};
    const Case numbers[] = {
        {"the lowest ID", "0", "0", ""},
        {"the highest ID", "254", "254", ""},
        {"leading zeros", "007", "7", ""},
        {"ID 255", "255", "", "must be 0 to 254"},
        {"a sign", "-1", "", "must be 0 to 254"},
        {"hex", "0x10", "", "must be 0 to 254"},
        {"a blank", " 1", "", "must be 0 to 254"},
        {"nothing", "", "", "must be 0 to 254"},
        {"more digits than 64 bits hold", "99999999999999999999999", "", "must be 0 to 254"},
    };
    for (const Case& c : numbers) {
        // parseNumber returns no phrase with a refusal, so the rule's own is used here; the
        // table's literals thus also check kBoardIdRule.phrase().
        const auto n = parseNumber(c.text, kBoardIdRule);
        expectCase(c, n ? std::to_string(*n) : "", n ? "" : kBoardIdRule.phrase());
    }
    EXPECT_EQ(ms.phrase(), "must be 1 to 600000 ms");
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ((NumberRule{1, kNoLimit}.phrase()), "must be 1 or more");
    EXPECT_EQ(parseNumber("999999999", NumberRule{1, kNoLimit}), 999999999);

    // The rates and their list come from the board's facts.
    EXPECT_EQ(baudRatePhrase(), "must be one of 4800 9600 19200 38400 57600 115200");
    // The x only marks a row that must be refused, as parseBaudRate gives no phrase. 14400 lies
    // between two listed rates and 230400 past the last, so neither may be rounded to a neighbour.
    const Case rates[] = {
        {"the default", "9600", "9600", ""},
        {"the highest", "115200", "115200", ""},
        {"a rate the board lacks", "14400", "", "x"},
        {"a rate past the highest", "230400", "", "x"},
        {"a sign", "+9600", "", "x"},
    };
    for (const Case& c : rates) {
        const auto rate = parseBaudRate(c.text);
        expectCase(c, rate ? std::to_string(*rate) : "", rate ? "" : "x");
    }
    // The phrase starts with "must be" so that it can follow the option's name and come before the
    // text as typed.
    EXPECT_EQ(refusal("--id", kBoardIdRule.phrase(), "255"), "--id must be 0 to 254, not '255'");
}
