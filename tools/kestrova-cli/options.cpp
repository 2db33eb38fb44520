/*
 * Turns the command line into checked options, or into a help, version or usage-error result. One
 * pass over the arguments collects the options, the command and its loose words; the link and the
 * command's arguments are judged afterwards, when it is known what was given. The parser's members
 * carry the state between these steps, so each parse uses a fresh one. The command table here also
 * gives the names used in messages and JSON.
 */
#include "tools/kestrova-cli/options.h"

#include "protocol/board_data.h"
#include "tools/board-client/request.h"
#include "tools/board-client/user_text.h"
#include "tools/kestrova-cli/help_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace kestrova::cli {

using namespace kestrova::client;

namespace {

struct CommandEntry {
    Command command;
    const char* name;
};

// Serves both directions, name to command and back. The size has to match the list: a missing row
// would leave an entry with a null name, which commandNamed would then compare.
constexpr std::array<CommandEntry, 9> kCommands{{
    {Command::ReadState, "read-state"},
    {Command::ReadVersion, "read-version"},
    {Command::RelaysOn, "relays-on"},
    {Command::RelaysOff, "relays-off"},
    {Command::SetId, "set-id"},
    {Command::SetBaud, "set-baud"},
    {Command::Scan, "scan"},
    {Command::Watch, "watch"},
    {Command::Send, "send"},
}};

std::optional<Command> commandNamed(std::string_view name)
{
    for (const CommandEntry& e : kCommands)
        if (name == e.name) return e.command;
    return std::nullopt;
}

// The command line's numbers, in the tools' one grammar.
constexpr NumberRule kTimeoutRule{1, 600000, "ms"};
// 0 is allowed here and means back to back, while a count has to be at least 1.
constexpr NumberRule kEveryRule{0, 3600000, "ms"};
constexpr NumberRule kCountRule{1, kNoLimit};

// The first error found wins; parsing goes on so a --help anywhere still counts.
class Parser {
public:
    ParseResult run(const std::vector<std::string>& args);

private:
    void fail(std::string message)
    {
        if (error_.empty()) error_ = std::move(message);
    }
    // The value of an option: after '=' or the next argument.
    std::optional<std::string> valueOf(const std::string& name, const std::optional<std::string>& inline_,
                                       const std::vector<std::string>& args, std::size_t& i);
    void option(const std::string& name, const std::optional<std::string>& inlineValue,
                const std::vector<std::string>& args, std::size_t& i);
    void finishLink();
    void finishCommand();

    Options o_;
    // Empty until the first word that is not an option; later words of that kind go to
    // positional_.
    std::optional<Command> command_;
    std::vector<std::string> positional_;
    // Kept as raw text, because whether they fit together can only be told once all arguments are
    // read.
    std::optional<std::string> tcp_, serial_, baud_, every_, count_;
    bool help_ = false;
    bool version_ = false;
    std::string error_;
};

std::optional<std::string> Parser::valueOf(const std::string& name, const std::optional<std::string>& inline_,
                                           const std::vector<std::string>& args, std::size_t& i)
{
    if (inline_) return inline_;
    // Moves the caller's index too, so the loop in run does not see the value again as an
    // argument. The next argument is taken whatever it looks like, even with leading dashes.
    if (i + 1 < args.size()) return args[++i];
    fail(name + " needs a value");
    return std::nullopt;
}

void Parser::option(const std::string& name, const std::optional<std::string>& inlineValue,
                    const std::vector<std::string>& args, std::size_t& i)
{
    const auto flag = [&](bool& target) {
        if (inlineValue) fail(name + " takes no value");
        // Set even after the failure, so --help=x still shows the help; --version=x ends as an
        // error, because version needs an error-free line.
        target = true;
    };
    if (name == "--help" || name == "-h") return flag(help_);
    if (name == "--version") return flag(version_);
    if (name == "--json") return flag(o_.json);

    static constexpr std::array<std::string_view, 7> kWithValue{"--tcp",     "--serial", "--baud", "--id",
                                                                "--timeout", "--every",  "--count"};
    // Checked before the value is fetched, so an unknown option does not swallow the argument
    // after it.
    if (std::find(kWithValue.begin(), kWithValue.end(), name) == kWithValue.end())
        return fail("unknown option " + name);
    const auto value = valueOf(name, inlineValue, args, i);
    if (!value) return;
    if (name == "--tcp") {
        // A second link is refused, whereas a repeated --baud, --id or --timeout replaces the
        // earlier value.
        if (tcp_) fail("--tcp is given twice");
        tcp_ = value;
    } else if (name == "--serial") {
        if (serial_) fail("--serial is given twice");
        serial_ = value;
    } else if (name == "--baud") {
        baud_ = value;
    } else if (name == "--id") {
        if (const auto n = parseNumber(*value, kBoardIdRule)) {
            o_.id = static_cast<std::uint8_t>(*n);
            // Remembered apart from the value, since send must refuse --id even when it equals the
            // default.
            o_.idGiven = true;
        } else {
            fail(refusal("--id", kBoardIdRule.phrase(), *value));
        }
    } else if (name == "--timeout") {
        if (const auto n = parseNumber(*value, kTimeoutRule))
            o_.timeoutMs = static_cast<int>(*n);
        else
            fail(refusal("--timeout", kTimeoutRule.phrase(), *value));
    } else {  // --every, --count
        // Command_ is still empty before the command word, so these two are accepted only after
        // watch.
        if (command_ != Command::Watch) fail(name + " belongs to watch (after the command)");
        (name == "--every" ? every_ : count_) = value;
    }
}

// Runs before finishCommand, so with faults in both, the link's is the one reported. Exactly one
// of the two targets is stored on success.
void Parser::finishLink()
{
    if (tcp_ && serial_) return fail("give one link, --tcp or --serial, not both");
    if (!tcp_ && !serial_) return fail("no link: give --tcp HOST[:PORT] or --serial PORT");
    if (baud_ && !serial_) return fail("--baud belongs to --serial");

    if (tcp_) {
        const Read<TcpTarget> target = parseTcpTarget(*tcp_);
        if (!target.value) return fail(refusal("--tcp", target.rule, *tcp_));
        o_.link = *target.value;
        return;
    }

    SerialTarget s;
    const Read<std::string> port = parseSerialPort(*serial_);
    if (!port.value) return fail(refusal("--serial", port.rule, *serial_));
    s.port = *port.value;
    // The protocol's default holds unless --baud was given; the check above made sure it comes
    // with a serial link.
    s.baud = protocol::kDefaultBaudRate;
    if (baud_) {
        const auto rate = parseBaudRate(*baud_);
        if (!rate) return fail(refusal("--baud", baudRatePhrase(), *baud_));
        s.baud = *rate;
    }
    o_.link = s;
}

// Needs command_ to be set, which run checks first. Each case leaves its values in o_ or records
// an error.
void Parser::finishCommand()
{
    const std::string name = commandName(*command_);
    const auto noArguments = [&] {
        if (!positional_.empty()) fail(name + " takes no arguments (got '" + positional_.front() + "')");
    };
    const auto exactlyOne = [&](const char* what) {
        if (positional_.size() == 1) return true;
        // Reached with none or with several words: none gives "set-id needs the new ID", two give
        // "set-id takes only the new ID".
        fail(name + (positional_.empty() ? " needs " : " takes only ") + what);
        return false;
    };

    switch (*command_) {
    case Command::ReadState:
    case Command::ReadVersion:
        return noArguments();
    case Command::RelaysOn:
    case Command::RelaysOff:
        if (positional_.empty()) return fail(name + " needs at least one OUT (0 to 3)");
        for (const std::string& out : positional_) {
            const auto n = parseNumber(out, kOutputRule);
            if (!n) return fail(refusal("OUT", kOutputRule.phrase(), out));
            // Or-ing makes order and repeats harmless: 0 2 and 2 0 2 both give 0x05.
            o_.outputMask = static_cast<std::uint8_t>(o_.outputMask | (1u << *n));
        }
        return;
    case Command::SetId:
        if (!exactlyOne("the new ID (0 to 254)")) return;
        if (const auto n = parseNumber(positional_[0], kBoardIdRule))
            o_.newId = static_cast<std::uint8_t>(*n);
        else
            fail(refusal("the new ID", kBoardIdRule.phrase(), positional_[0]));
        return;
    case Command::SetBaud: {
        if (!exactlyOne("one RATE")) return;
        const auto rate = parseBaudRate(positional_[0]);
        if (!rate) return fail(refusal("RATE", baudRatePhrase(), positional_[0]));
        o_.baud = *rate;
        // Dereferenced without a test, so parseBaudRate may accept only rates that have an index
        // in the protocol.
        o_.baudIndex = *protocol::baudIndexOf(*rate);
        return;
    }
    case Command::Scan: {
        if (positional_.size() > 1) return fail("scan takes one range FIRST-LAST");
        if (positional_.empty()) return;
        const std::string& range = positional_[0];
        const auto dash = range.find('-');
        const auto first = parseNumber(std::string_view(range).substr(0, dash), kBoardIdRule);
        // Without a dash the single ID is both ends: "7" scans 7 to 7, and "10-20" splits into 10
        // and 20. A reversed range such as "20-10" is refused below.
        const auto last = dash == std::string::npos
                              ? first
                              : parseNumber(std::string_view(range).substr(dash + 1), kBoardIdRule);
        if (!first || !last || *first > *last)
            return fail("the scan range must be FIRST-LAST with 0 <= FIRST <= LAST <= 254, not '" + range + "'");
        o_.scanFirst = static_cast<std::uint8_t>(*first);
        o_.scanLast = static_cast<std::uint8_t>(*last);
        return;
    }
    case Command::Watch:
        // Does not return on failure; the checks after it may fail too, but the first message is
        // kept.
        noArguments();
        if (every_) {
            if (const auto n = parseNumber(*every_, kEveryRule))
                o_.everyMs = static_cast<int>(*n);
            else
                fail(refusal("--every", kEveryRule.phrase(), *every_));
        }
        if (count_) {
            if (const auto n = parseNumber(*count_, kCountRule))
                o_.count = static_cast<unsigned>(*n);
            else
                fail(refusal("--count", kCountRule.phrase(), *count_));
        }
        return;
    case Command::Send: {
        if (o_.idGiven) return fail("send takes the ID from its bytes; leave out --id");
        if (positional_.empty()) return fail("send needs the bytes of a frame (HEX...)");
        std::string all;
        // The blank between arguments keeps a pair from spanning two of them: "01A7" "00" gives
        // three bytes, "01A" "7" is refused. The message cuts off the last blank again.
        for (const std::string& p : positional_) all += p + " ";
        if (!parseHexBytes(all, o_.sendBytes)) return fail("send: '" + all.substr(0, all.size() - 1) + "' is not hex byte pairs");
        if (o_.sendBytes.size() < 2) return fail("send needs at least an ID and a code");
        // Built only as a test and dropped, so a frame that is too long is a usage error before a
        // link is opened.
        if (!rawFrame(o_.sendBytes)) return fail("send: a frame holds at most 255 data bytes");
        return;
    }
    }
}

ParseResult Parser::run(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A bare "--" is not taken as an option; after the command it counts as a loose word, as
        // do words with a single dash other than -h.
        if (arg == "-h" || (arg.size() > 2 && arg.starts_with("--"))) {
            // Only the first '=' splits: --serial=a=b has the value "a=b", and --tcp= has an empty
            // value, which still counts as given.
            const auto eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            const auto inlineValue = eq == std::string::npos ? std::nullopt : std::optional(arg.substr(eq + 1));
            option(name, inlineValue, args, i);
        } else if (!command_) {
            command_ = commandNamed(arg);
            if (!command_) {
                fail(arg.starts_with("-") ? "unknown option " + arg : "unknown command '" + arg + "'");
                break;
            }
        } else {
            positional_.push_back(arg);
        }
    }

    ParseResult r;
    // Help comes before any error, so a faulty line with --help still explains itself. Version has
    // to wait until the line is known to have no error so far.
    if (help_) {
        r.kind = ParseResult::Kind::Help;
        r.text = command_ ? commandHelp(*command_) : generalHelp();
        return r;
    }
    if (version_ && error_.empty()) {
        r.kind = ParseResult::Kind::Version;
        return r;
    }
    if (error_.empty() && !command_) fail("no command given");
    // Each step runs only while no error is recorded, so finishCommand can count on a command and
    // a finished link.
    if (error_.empty()) finishLink();
    if (error_.empty()) finishCommand();

    r.hint = command_ ? std::string("kestrova-cli ") + commandName(*command_) + " --help" : "kestrova-cli --help";
    if (!error_.empty()) {
        r.text = error_;
        // The kind is left at its initial value here; only the other results set it.
        return r;
    }
    r.kind = ParseResult::Kind::Run;
    o_.command = *command_;
    r.options = o_;
    return r;
}

}  // namespace

// The scan default is shorter because the wait is spent on each silent ID: at 200 ms, 254 of them
// take about 51 seconds.
int Options::effectiveTimeoutMs() const
{
    if (timeoutMs) return *timeoutMs;
    return command == Command::Scan ? kDefaultScanTimeoutMs : kDefaultTimeoutMs;
}

ParseResult parseCommandLine(const std::vector<std::string>& args) { return Parser().run(args); }

const char* commandName(Command command)
{
    for (const CommandEntry& e : kCommands)
        if (e.command == command) return e.name;
    return "?";
}

// Blanks may stand between pairs but not inside one: "01 A7" and "01A7" both give two bytes, "0 1"
// is refused. Empty text is refused too, and after a refusal out may hold the bytes read so far.
bool parseHexBytes(const std::string& text, std::vector<std::uint8_t>& out)
{
    out.clear();
    // The first digit of an unfinished pair, or -1 when the next digit starts a new one.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (high >= 0) return false;  // a lone digit before a space
            continue;
        }
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = v;
        } else {
            // For "A7" the waiting 10 is shifted to 0xA0 and joined with 7.
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // A digit left waiting means an odd number of digits.
    return high < 0 && !out.empty();
}

}  // namespace kestrova::cli
