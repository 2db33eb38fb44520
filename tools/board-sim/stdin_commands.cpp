/*
 * Parses one typed line and applies it to the board state or the fault switches. runCommand splits
 * the trimmed line at the first space into a word and its arguments, tries the built-in words, and
 * only then looks for a fault switch of that name. Commands that change something answer with the
 * resulting state or switches, so the operator sees the effect. A refused input, relay or ID value
 * leaves the board as it was.
 */
#include "tools/board-sim/stdin_commands.h"

#include "tools/board-client/user_text.h"
#include "tools/board-sim/fault_switch_parser.h"

namespace kestrova::boardsim {

namespace {

// The result is a view into the same characters, so it lasts only as long as the caller's text.
std::string_view trim(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

CommandResult failure(std::string text)
{
    return {false, std::move(text), false};
}

// "in 2 on", "relay 0 off"
CommandResult setOne(std::uint8_t& bits, std::string_view what, std::string_view args, const BoardState& board)
{
    // Without a space the whole text is taken as the number and state stays empty, which is
    // refused below: "in 2" fails, "in 2 on" works.
    const auto space = args.find(' ');
    const auto n = client::parseNumber(args.substr(0, space), client::kOutputRule);
    const std::string_view state = space == std::string_view::npos ? std::string_view() : trim(args.substr(space));
    if (!n || (state != "on" && state != "off")) return failure(std::string(what) + " takes a number 0 to 3 and on or off");
    // For number 2 the bit is 4: with bits at 1, on gives 5, and off then gives 1 again. bits
    // refers to a field of board, so describeState already shows the new value.
    const auto bit = static_cast<std::uint8_t>(1u << *n);
    bits = state == "on" ? static_cast<std::uint8_t>(bits | bit) : static_cast<std::uint8_t>(bits & ~bit);
    return {true, describeState(board), false};
}

CommandResult setAll(std::uint8_t& bits, std::string_view what, std::string_view args, const BoardState& board)
{
    const auto parsed = parseBits(args);
    // Parsed in full before bits is touched, so a bad digit changes none of the four.
    if (!parsed) return failure(std::string(what) + " takes four digits 0 or 1, bit 0 first");
    bits = *parsed;
    return {true, describeState(board), false};
}

constexpr std::string_view kHelp =
    "commands: in N on|off, inputs BBBB, relay N on|off, relays BBBB, version TEXT, id N, state, "
    "faults, clear, quit, and every fault switch without its dashes (delay 200, split 3, no-reply on, status 81, "
    "text-line OK, flood 100, ...)";

}  // namespace

std::string describeState(const BoardState& board)
{
    // baudIndex is used as an index without a check, so it must always name an entry of
    // kBaudRates.
    return "id=" + std::to_string(board.id) + " baud=" + std::to_string(kBaudRates[board.baudIndex]) +
           " inputs=" + bitsText(board.inputs) + " relays=" + bitsText(board.relays) +
           " version=" + board.versionText();
}

CommandResult runCommand(std::string_view line, BoardState& board, FaultSwitches& faults)
{
    line = trim(line);
    // Lets a switch be typed as on a command line: "--delay 200" is the same as "delay 200". The
    // dashes are dropped before any word is looked up, so "--state" works too.
    if (line.starts_with("--")) line.remove_prefix(2);
    if (line.empty()) return {};
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    // Keeps a missing argument apart from a given one, which setFaultSwitch is told. The line has
    // no trailing blanks, so an argument that is present is never empty. Only a space ends the
    // word; a tab would become part of it.
    const std::optional<std::string_view> args =
        space == std::string_view::npos ? std::nullopt : std::optional(trim(line.substr(space)));
    const std::string_view rest = args.value_or(std::string_view());

    if (word == "help") return {true, std::string(kHelp), false};
    if (word == "quit" || word == "exit") return {true, "bye", true};
    if (word == "state") return {true, describeState(board), false};
    if (word == "faults") return {true, "faults: " + faults.describe(), false};
    // Puts every switch back to its default and leaves the board alone.
    if (word == "clear") {
        faults = FaultSwitches{};
        return {true, "faults: " + faults.describe(), false};
    }
    if (word == "in") return setOne(board.inputs, word, rest, board);
    if (word == "relay") return setOne(board.relays, word, rest, board);
    if (word == "inputs") return setAll(board.inputs, word, rest, board);
    if (word == "relays") return setAll(board.relays, word, rest, board);
    if (word == "version") {
        // The rest of the line as typed, inner spaces kept.
        if (!board.setVersion(std::string(rest))) return failure("version takes at most 16 bytes");
        return {true, describeState(board), false};
    }
    if (word == "id") {
        const auto id = client::parseNumber(rest, client::kBoardIdRule);
        if (!id) return failure(client::refusal("id", client::kBoardIdRule.phrase(), rest));
        // The cast keeps only the low 8 bits, so kBoardIdRule must not admit a number above 255.
        board.id = static_cast<std::uint8_t>(*id);
        return {true, describeState(board), false};
    }
    // Comes after the built-in words, so a switch sharing a name with one of them could not be
    // reached here.
    if (isFaultSwitch(word)) {
        if (auto error = setFaultSwitch(faults, word, args)) return failure(*error);
        return {true, "faults: " + faults.describe(), false};
    }
    return failure("unknown command " + std::string(word) + "; type help");
}

}  // namespace kestrova::boardsim
