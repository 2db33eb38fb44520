#include "tools/kestrova-cli/options.h"

#include "platform/serial/com_port_names.h"
#include "protocol/board_data.h"
#include "tools/board-client/port_location.h"
#include "tools/board-client/request.h"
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

// A decimal number without sign in [min, max].
std::optional<long> numberIn(std::string_view text, long min, long max)
{
    if (text.empty() || text.size() > 9) return std::nullopt;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

bool isDottedNumbers(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool isLabelChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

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
    std::optional<Command> command_;
    std::vector<std::string> positional_;
    std::optional<std::string> tcp_, serial_, baud_, every_, count_;
    bool help_ = false;
    bool version_ = false;
    std::string error_;
};

std::optional<std::string> Parser::valueOf(const std::string& name, const std::optional<std::string>& inline_,
                                           const std::vector<std::string>& args, std::size_t& i)
{
    if (inline_) return inline_;
    if (i + 1 < args.size()) return args[++i];
    fail(name + " needs a value");
    return std::nullopt;
}

void Parser::option(const std::string& name, const std::optional<std::string>& inlineValue,
                    const std::vector<std::string>& args, std::size_t& i)
{
    const auto flag = [&](bool& target) {
        if (inlineValue) fail(name + " takes no value");
        target = true;
    };
    if (name == "--help" || name == "-h") return flag(help_);
    if (name == "--version") return flag(version_);
    if (name == "--json") return flag(o_.json);

    static constexpr std::array<std::string_view, 7> kWithValue{"--tcp",     "--serial", "--baud", "--id",
                                                                "--timeout", "--every",  "--count"};
    if (std::find(kWithValue.begin(), kWithValue.end(), name) == kWithValue.end())
        return fail("unknown option " + name);
    const auto value = valueOf(name, inlineValue, args, i);
    if (!value) return;
    if (name == "--tcp") {
        if (tcp_) fail("--tcp is given twice");
        tcp_ = value;
    } else if (name == "--serial") {
        if (serial_) fail("--serial is given twice");
        serial_ = value;
    } else if (name == "--baud") {
        baud_ = value;
    } else if (name == "--id") {
        if (const auto n = numberIn(*value, 0, kHighestBoardId)) {
            o_.id = static_cast<std::uint8_t>(*n);
            o_.idGiven = true;
        } else {
            fail("--id must be 0 to 254, not '" + *value + "'");
        }
    } else if (name == "--timeout") {
        if (const auto n = numberIn(*value, 1, 600000))
            o_.timeoutMs = static_cast<int>(*n);
        else
            fail("--timeout must be 1 to 600000 ms, not '" + *value + "'");
    } else {  // --every, --count
        if (command_ != Command::Watch) fail(name + " belongs to watch (after the command)");
        (name == "--every" ? every_ : count_) = value;
    }
}

void Parser::finishLink()
{
    if (tcp_ && serial_) return fail("give one link, --tcp or --serial, not both");
    if (!tcp_ && !serial_) return fail("no link: give --tcp HOST[:PORT] or --serial PORT");
    if (baud_ && !serial_) return fail("--baud belongs to --serial");

    if (tcp_) {
        TcpTarget t;
        const std::string& text = *tcp_;
        const auto colon = text.find(':');
        t.host = text.substr(0, colon);
        if (colon != std::string::npos) {
            const auto port = numberIn(std::string_view(text).substr(colon + 1), 1, 65535);
            if (text.find(':', colon + 1) != std::string::npos)
                return fail("--tcp '" + text + "': the host must be an IPv4 address or a name");
            if (!port) return fail("--tcp '" + text + "': the port must be 1 to 65535");
            t.port = static_cast<std::uint16_t>(*port);
        }
        if (!isHostText(t.host)) return fail("--tcp '" + text + "': the host must be an IPv4 address or a name");
        o_.link = t;
        return;
    }

    SerialTarget s;
    s.port = *serial_;
    const bool path = s.port.find('/') != std::string::npos;
    if (!path && !platform::comNumberFromName(s.port))
        return fail("--serial '" + s.port + "' names no port: give " + portNamingHint());
    s.baud = protocol::kDefaultBaudRate;
    if (baud_) {
        const auto rate = numberIn(*baud_, 1, 10000000);
        if (!rate || !protocol::baudIndexOf(*rate))
            return fail("--baud must be one of 4800 9600 19200 38400 57600 115200, not '" + *baud_ + "'");
        s.baud = static_cast<std::uint32_t>(*rate);
    }
    o_.link = s;
}

void Parser::finishCommand()
{
    const std::string name = commandName(*command_);
    const auto noArguments = [&] {
        if (!positional_.empty()) fail(name + " takes no arguments (got '" + positional_.front() + "')");
    };
    const auto exactlyOne = [&](const char* what) {
        if (positional_.size() == 1) return true;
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
            const auto n = numberIn(out, 0, 3);
            if (!n) return fail("OUT must be 0 to 3, not '" + out + "'");
            o_.outputMask = static_cast<std::uint8_t>(o_.outputMask | (1u << *n));
        }
        return;
    case Command::SetId:
        if (!exactlyOne("the new ID (0 to 254)")) return;
        if (const auto n = numberIn(positional_[0], 0, kHighestBoardId))
            o_.newId = static_cast<std::uint8_t>(*n);
        else
            fail("the new ID must be 0 to 254, not '" + positional_[0] + "'");
        return;
    case Command::SetBaud: {
        if (!exactlyOne("one RATE")) return;
        const auto rate = numberIn(positional_[0], 1, 10000000);
        const auto index = rate ? protocol::baudIndexOf(*rate) : std::nullopt;
        if (!index)
            return fail("RATE must be one of 4800 9600 19200 38400 57600 115200, not '" + positional_[0] + "'");
        o_.baud = static_cast<std::uint32_t>(*rate);
        o_.baudIndex = *index;
        return;
    }
    case Command::Scan: {
        if (positional_.size() > 1) return fail("scan takes one range FIRST-LAST");
        if (positional_.empty()) return;
        const std::string& range = positional_[0];
        const auto dash = range.find('-');
        const auto first = numberIn(std::string_view(range).substr(0, dash), 0, kHighestBoardId);
        const auto last = dash == std::string::npos
                              ? first
                              : numberIn(std::string_view(range).substr(dash + 1), 0, kHighestBoardId);
        if (!first || !last || *first > *last)
            return fail("the scan range must be FIRST-LAST with 0 <= FIRST <= LAST <= 254, not '" + range + "'");
        o_.scanFirst = static_cast<std::uint8_t>(*first);
        o_.scanLast = static_cast<std::uint8_t>(*last);
        return;
    }
    case Command::Watch:
        noArguments();
        if (every_) {
            if (const auto n = numberIn(*every_, 0, 3600000))
                o_.everyMs = static_cast<int>(*n);
            else
                fail("--every must be 0 to 3600000 ms, not '" + *every_ + "'");
        }
        if (count_) {
            if (const auto n = numberIn(*count_, 1, 999999999))
                o_.count = static_cast<unsigned>(*n);
            else
                fail("--count must be 1 or more, not '" + *count_ + "'");
        }
        return;
    case Command::Send: {
        if (o_.idGiven) return fail("send takes the ID from its bytes; leave out --id");
        if (positional_.empty()) return fail("send needs the bytes of a frame (HEX...)");
        std::string all;
        for (const std::string& p : positional_) all += p + " ";
        if (!parseHexBytes(all, o_.sendBytes)) return fail("send: '" + all.substr(0, all.size() - 1) + "' is not hex byte pairs");
        if (o_.sendBytes.size() < 2) return fail("send needs at least an ID and a code");
        if (!rawFrame(o_.sendBytes)) return fail("send: a frame holds at most 255 data bytes");
        return;
    }
    }
}

ParseResult Parser::run(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || (arg.size() > 2 && arg.starts_with("--"))) {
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
    if (error_.empty()) finishLink();
    if (error_.empty()) finishCommand();

    r.hint = command_ ? std::string("kestrova-cli ") + commandName(*command_) + " --help" : "kestrova-cli --help";
    if (!error_.empty()) {
        r.text = error_;
        return r;
    }
    r.kind = ParseResult::Kind::Run;
    o_.command = *command_;
    r.options = o_;
    return r;
}

}  // namespace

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

bool isHostText(const std::string& host)
{
    if (host.empty() || host.size() > 253) return false;
    if (isDottedNumbers(host)) {
        int parts = 0;
        std::size_t start = 0;
        for (;;) {
            const auto dot = host.find('.', start);
            const auto part = std::string_view(host).substr(start, dot == std::string::npos ? dot : dot - start);
            if (part.size() > 3 || !numberIn(part, 0, 255)) return false;
            ++parts;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        return parts == 4;
    }
    std::size_t start = 0;
    for (;;) {
        const auto dot = host.find('.', start);
        const auto label = std::string_view(host).substr(start, dot == std::string::npos ? dot : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), isLabelChar))
            return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

bool parseHexBytes(const std::string& text, std::vector<std::uint8_t>& out)
{
    out.clear();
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
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return high < 0 && !out.empty();
}

}  // namespace kestrova::cli
