#include "tools/board-sim/command_line.h"

#include "tools/board-sim/fault_switch_parser.h"

#include <limits>
#include <optional>

namespace kestrova::boardsim {

namespace {

bool isBoardFlag(std::string_view name)
{
    return name == "help" || name == "pty";
}

// Applies one option; returns an error text or nothing.
std::optional<std::string> apply(SimOptions& o, bool& tcpNamed, std::string_view name,
                                 std::optional<std::string_view> value)
{
    if (isFaultSwitch(name)) return setFaultSwitch(o.faults, name, value);
    if (name == "help") {
        o.help = true;
    } else if (name == "pty") {
        o.pty = true;
    } else if (name == "port") {
        const auto port = parseNumber(*value, 0, 65535);
        if (!port) return std::string("--port needs a number from 0 to 65535");
        o.port = *port;
        tcpNamed = true;
    } else if (name == "listen") {
        if (value->empty()) return std::string("--listen needs an address");
        o.listenAddress = std::string(*value);
        tcpNamed = true;
    } else if (name == "link") {
        if (value->empty()) return std::string("--link needs a path");
        o.linkPath = std::string(*value);
        o.pty = true;
    } else if (name == "id") {
        const auto id = parseNumber(*value, 0, 254);
        if (!id) return std::string("--id needs a number from 0 to 254");
        o.board.id = static_cast<std::uint8_t>(*id);
    } else if (name == "boards") {
        const auto count = parseNumber(*value, 1, kMostBoards);
        if (!count) return "--boards needs a number from 1 to " + std::to_string(kMostBoards);
        o.boards = *count;
    } else if (name == "baud") {
        const auto rate = parseNumber(*value, 0, std::numeric_limits<int>::max());
        const auto index = rate ? baudIndexOf(*rate) : std::nullopt;
        if (!index) return std::string("--baud needs one of 4800 9600 19200 38400 57600 115200");
        o.board.baudIndex = *index;
    } else if (name == "version") {
        if (!o.board.setVersion(std::string(*value))) return std::string("--version takes at most 16 bytes");
    } else if (name == "inputs" || name == "relays") {
        const auto bits = parseBits(*value);
        if (!bits) return "--" + std::string(name) + " needs four digits 0 or 1, bit 0 first";
        (name == "inputs" ? o.board.inputs : o.board.relays) = *bits;
    } else if (name == "frame-gap") {
        const auto gap = parseNumber(*value, 0, 600000);
        if (!gap) return std::string("--frame-gap needs a number of ms from 0 to 600000");
        o.frameGapMs = *gap;
    } else if (name == "seed") {
        const auto seed = parseNumber(*value, 0, std::numeric_limits<int>::max());
        if (!seed) return std::string("--seed needs a non-negative number");
        o.seed = static_cast<std::uint32_t>(*seed);
    } else {
        return "unknown option --" + std::string(name);
    }
    return std::nullopt;
}

bool isKnown(std::string_view name)
{
    for (std::string_view n : {"help", "pty", "port", "listen", "link", "id", "boards", "baud", "version", "inputs", "relays",
                               "frame-gap", "seed"})
        if (n == name) return true;
    return isFaultSwitch(name);
}

bool takesValue(std::string_view name)
{
    return !isBoardFlag(name) && !isFaultFlag(name);
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine parsed;
    SimOptions& o = parsed.options;
    bool tcpNamed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-h") arg = "--help";
        if (!arg.starts_with("--") || arg.size() == 2) {
            parsed.error = "unexpected argument " + std::string(arg);
            return parsed;
        }
        arg.remove_prefix(2);
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) name = arg.substr(0, eq);
        if (!isKnown(name)) {
            parsed.error = "unknown option --" + std::string(name);
            return parsed;
        }
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (takesValue(name)) {
            if (i + 1 >= args.size()) {
                parsed.error = "--" + std::string(name) + " needs a value";
                return parsed;
            }
            value = args[++i];
        }
        if (!value && takesValue(name)) value = std::string_view();
        if (auto error = apply(o, tcpNamed, name, value)) {
            parsed.error = *error;
            return parsed;
        }
    }
    if (o.board.id + o.boards - 1 > kMostBoards) {
        parsed.error = "--boards " + std::to_string(o.boards) + " from ID " + std::to_string(o.board.id) +
                       " goes past ID " + std::to_string(kMostBoards);
        return parsed;
    }
    o.tcp = tcpNamed || !o.pty;
    return parsed;
}

}  // namespace kestrova::boardsim
