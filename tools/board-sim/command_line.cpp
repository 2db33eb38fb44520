/*
 * Reads the simulator's arguments into SimOptions, stopping at the first error. parseCommandLine()
 * splits each argument into name and value, looks the name up in kOptions or among the fault
 * switches, and lets the entry's function or setFaultSwitch() store the value. Checks that depend
 * on several options, the ID range and the choice of TCP, wait until all arguments are read, so
 * their order does not matter.
 */
#include "tools/board-sim/command_line.h"

#include "tools/board-client/user_text.h"
#include "tools/board-sim/fault_switch_parser.h"

#include <array>
#include <optional>

namespace kestrova::boardsim {

using client::NumberRule;
using client::refusal;

namespace {

constexpr NumberRule kListenPortRule{0, 65535};  // 0: an ephemeral port
constexpr NumberRule kBoardsRule{1, kMostBoards};
constexpr NumberRule kFrameGapRule{0, 600000, "ms"};
constexpr NumberRule kSeedRule{0, 2147483647};

// The command line as it is being read: the options and whether a TCP
// option was named (TCP is also the link when none is).
struct Reading {
    // Refers to the options inside the result, so an applied value lands there directly.
    SimOptions& o;
    bool tcpNamed = false;
};

// Applies an option's value; returns an error text or nothing.
using Apply = std::optional<std::string> (*)(Reading& r, std::string_view value);

// A number within rule into target, or the option's refusal.
template <typename T>
std::optional<std::string> setNumber(T& target, std::string_view option, const NumberRule& rule, std::string_view value)
{
    // The target changes only when the value is accepted. The cast does not check the size, so the
    // rule's range must fit T, as 0 to 254 fits the one-byte ID.
    const auto n = client::parseNumber(value, rule);
    if (!n) return refusal(option, rule.phrase(), value);
    target = static_cast<T>(*n);
    return std::nullopt;
}

struct Option {
    std::string_view name;
    bool takesValue;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever they change
    // has to come through Reading.
    Apply apply;
};

// Every option of the command line but the fault switches (fault_switch_parser.h).
constexpr std::array<Option, 13> kOptions{{
    {"help", false, [](Reading& r, std::string_view) -> std::optional<std::string> {
         // Reading goes on after this, so a bad argument later in the line still sets an error.
         r.o.help = true;
         return std::nullopt;
     }},
    {"pty", false, [](Reading& r, std::string_view) -> std::optional<std::string> {
         r.o.pty = true;
         return std::nullopt;
     }},
    {"port", true, [](Reading& r, std::string_view v) {
         r.tcpNamed = true;
         return setNumber(r.o.port, "--port", kListenPortRule, v);
     }},
    {"listen", true, [](Reading& r, std::string_view v) -> std::optional<std::string> {
         if (v.empty()) return std::string("--listen needs an address");
         r.o.listenAddress = std::string(v);
         r.tcpNamed = true;
         return std::nullopt;
     }},
    {"link", true, [](Reading& r, std::string_view v) -> std::optional<std::string> {
         if (v.empty()) return std::string("--link needs a path");
         r.o.linkPath = std::string(v);
         // Naming a link path is enough to ask for the pseudo-terminal; --pty need not be given as
         // well.
         r.o.pty = true;
         return std::nullopt;
     }},
    {"id", true, [](Reading& r, std::string_view v) { return setNumber(r.o.board.id, "--id", client::kBoardIdRule, v); }},
    {"boards", true, [](Reading& r, std::string_view v) { return setNumber(r.o.boards, "--boards", kBoardsRule, v); }},
    {"baud", true, [](Reading& r, std::string_view v) -> std::optional<std::string> {
         const auto rate = client::parseBaudRate(v);
         if (!rate) return refusal("--baud", client::baudRatePhrase(), v);
         // The dereference relies on parseBaudRate(), which accepts only rates that have an index.
         r.o.board.baudIndex = *baudIndexOf(*rate);
         return std::nullopt;
     }},
    {"version", true, [](Reading& r, std::string_view v) -> std::optional<std::string> {
         if (!r.o.board.setVersion(std::string(v))) return std::string("--version takes at most 16 bytes");
         return std::nullopt;
     }},
    {"inputs", true, [](Reading& r, std::string_view v) -> std::optional<std::string> {
         const auto bits = parseBits(v);
         if (!bits) return std::string("--inputs needs four digits 0 or 1, bit 0 first");
         r.o.board.inputs = *bits;
         return std::nullopt;
     }},
    {"relays", true, [](Reading& r, std::string_view v) -> std::optional<std::string> {
         const auto bits = parseBits(v);
         if (!bits) return std::string("--relays needs four digits 0 or 1, bit 0 first");
         r.o.board.relays = *bits;
         return std::nullopt;
     }},
    {"frame-gap", true, [](Reading& r, std::string_view v) { return setNumber(r.o.frameGapMs, "--frame-gap", kFrameGapRule, v); }},
    {"seed", true, [](Reading& r, std::string_view v) { return setNumber(r.o.seed, "--seed", kSeedRule, v); }},
}};

// Null for an unknown name, and also for the fault switches, which the table leaves out. The
// pointer leads into the constant table and stays valid.
const Option* optionNamed(std::string_view name)
{
    for (const Option& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine parsed;
    Reading reading{parsed.options};
    SimOptions& o = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-h") arg = "--help";
        // Refuses plain words, single-dash options other than -h, and a bare "--", which would
        // leave an empty name.
        if (!arg.starts_with("--") || arg.size() == 2) {
            parsed.error = "unexpected argument " + std::string(arg);
            return parsed;
        }
        arg.remove_prefix(2);
        const auto eq = arg.find('=');
        // Without '=' eq is npos and substr() takes the whole text; "--id=7" gives the name "id"
        // and the value "7".
        const std::string_view name = arg.substr(0, eq);
        const Option* option = optionNamed(name);
        if (!option && !isFaultSwitch(name)) {
            parsed.error = "unknown option --" + std::string(name);
            return parsed;
        }
        // Decides whether the next argument belongs to this option, so it has to be known before
        // the value is picked up.
        const bool takesValue = option ? option->takesValue : !isFaultFlag(name);
        std::optional<std::string_view> value;
        if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
        } else if (takesValue) {
            if (i + 1 >= args.size()) {
                parsed.error = "--" + std::string(name) + " needs a value";
                return parsed;
            }
            // Takes the next argument whatever it looks like and steps past it, so "--version
            // --pty" sets the version text to "--pty".
            value = args[++i];
        }
        // Table options get an empty text when there is no value, while a fault switch gets the
        // optional itself and can tell a missing value from an empty one.
        auto error = option ? option->apply(reading, value.value_or(std::string_view()))
                            : setFaultSwitch(o.faults, name, value);
        if (error) {
            parsed.error = *error;
            return parsed;
        }
    }
    // The last board's ID is the first ID plus the count minus one: from ID 250, 5 boards end at
    // 254 and pass, and 6 would reach 255 and are refused. BoardBus casts these IDs to one byte
    // without a check of its own.
    if (o.board.id + o.boards - 1 > kMostBoards) {
        parsed.error = "--boards " + std::to_string(o.boards) + " from ID " + std::to_string(o.board.id) +
                       " goes past ID " + std::to_string(kMostBoards);
        return parsed;
    }
    // --pty alone turns TCP off, --pty with --port or --listen keeps both links, and no link
    // option at all leaves TCP.
    o.tcp = reading.tcpNamed || !o.pty;
    return parsed;
}

}  // namespace kestrova::boardsim
