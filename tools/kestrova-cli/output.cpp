/*
 * Builds the text and JSON forms of a board state and writes finished results and errors to the
 * streams Output was given. The free functions only return strings or fill a JsonObject and touch
 * no stream; Output does the writing and picks the line or the object by its JSON flag. Those that
 * read a board state go through inputs and relays 0 to 3, inputs first.
 */
#include "tools/kestrova-cli/output.h"

namespace kestrova::cli {

namespace {

const char* onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

void Output::result(const std::string& line, const JsonObject& object)
{
    // The newline is joined on before writing, so one fwrite carries the whole line.
    const std::string text = (json_ ? object.str() : line) + '\n';
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
}

void Output::error(const std::string& what)
{
    const std::string text = "kestrova-cli: " + what + '\n';
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

std::string stateLine(const protocol::BoardState& state)
{
    std::string line;
    for (int n = 0; n < 4; ++n) line += "IN" + std::to_string(n) + " " + onOff(state.inputs[n]) + "  ";
    // Two spaces part the entries; RLY3 gets none, so the line has no trailing blanks.
    for (int n = 0; n < 4; ++n) line += "RLY" + std::to_string(n) + " " + onOff(state.relays[n]) + (n < 3 ? "  " : "");
    return line;
}

void addState(JsonObject& object, const protocol::BoardState& state)
{
    JsonObject inputs, relays;
    for (int n = 0; n < 4; ++n) {
        inputs.boolean("IN" + std::to_string(n), state.inputs[n]);
        relays.boolean("RLY" + std::to_string(n), state.relays[n]);
    }
    object.object("inputs", inputs).object("relays", relays);
}

std::vector<std::string> changes(const protocol::BoardState& before, const protocol::BoardState& now)
{
    std::vector<std::string> list;
    for (int n = 0; n < 4; ++n)
        if (before.inputs[n] != now.inputs[n]) list.push_back("IN" + std::to_string(n) + " " + onOff(now.inputs[n]));
    for (int n = 0; n < 4; ++n)
        if (before.relays[n] != now.relays[n]) list.push_back("RLY" + std::to_string(n) + " " + onOff(now.relays[n]));
    return list;
}

std::string relayNames(std::uint8_t mask)
{
    std::string names;
    // Bits 4 to 7 are ignored: mask 0x1A (bits 1, 3 and 4) gives "RLY1 RLY3", and 0 gives an empty
    // string.
    for (int n = 0; n < 4; ++n)
        if (mask & (1u << n)) names += (names.empty() ? "RLY" : " RLY") + std::to_string(n);
    return names;
}

}  // namespace kestrova::cli
