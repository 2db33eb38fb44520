/*
 * Reads a command message by splitting its topic into levels, checking them from the outside in,
 * and only then reading the payload. What the topic yields is stored in the result as it is found,
 * so a refusal still carries the board, relay and user known by then. The two text helpers below
 * turn arbitrary bytes into a reversible name and into a short printable form for messages.
 */
#include "tools/kestrova-bridge/topics.h"

#include <cstdio>
#include <vector>

namespace kestrova::bridge {

namespace {

// The topic's levels below the base, split at '/'.
std::vector<std::string_view> levels(std::string_view topic)
{
    // Empty levels are kept: "a//b" gives three, and an empty text gives one, so the caller's
    // count of levels is exact.
    std::vector<std::string_view> out;
    for (;;) {
        const auto slash = topic.find('/');
        out.push_back(topic.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        topic.remove_prefix(slash + 1);
    }
}

// Empty when the name is fit to record; else why not.
std::string userProblem(std::string_view user)
{
    if (user.empty()) return "no user name after set/";
    if (user.size() > kLongestUser) return "user name longer than " + std::to_string(kLongestUser) + " bytes";
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed, and would
    // pass for control characters.
    for (char c : user)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "user name \"" + printable(user) + "\" has control characters";
    return {};
}

// Decimal digits within the limits of a pulse.
std::optional<std::chrono::milliseconds> pulseLength(std::string_view text)
{
    // Nine digits reach 999999999, past the longest pulse and far from overflowing; more are
    // refused even when they are leading zeros.
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < kShortestPulseMs || value > kLongestPulseMs) return std::nullopt;
    return std::chrono::milliseconds(value);
}

}  // namespace

CommandReading readCommand(const Topics& topics, std::string_view topic, std::string_view payload)
{
    CommandReading r;
    // The slash keeps a longer base apart: "kestrova2/..." does not match "kestrova/".
    const std::string prefix = topics.base + "/";
    // <board>/relay/<n>/set[/<user>]
    const std::vector<std::string_view> level =
        topic.starts_with(prefix) ? levels(topic.substr(prefix.size())) : std::vector<std::string_view>{};
    if ((level.size() != 4 && level.size() != 5) || level[0].empty() || level[1] != "relay" ||
        (level[3] != "set" && level[3] != "pulse")) {
        r.problem = "not a command topic";
        return r;
    }
    r.commandTopic = true;
    r.board = level[0];
    const std::string_view relay = level[2];
    if (relay.size() == 1 && relay[0] >= '0' && relay[0] < '0' + kRelays) r.relay = relay[0] - '0';
    if (level.size() == 5) {
        r.problem = userProblem(level[4]);
        if (r.problem.empty()) r.user = level[4];
    }
    // Tested before the user's problem is returned, so a bad relay replaces that reason when both
    // are wrong.
    if (!r.relay) {
        r.problem = "no relay " + printable(relay) + " (0 to 3)";
        return r;
    }
    if (!r.problem.empty()) return r;
    if (level[3] == "pulse") {
        const auto ms = pulseLength(payload);
        if (!ms) {
            r.problem = "payload must be a pulse length of " + std::to_string(kShortestPulseMs) + " to " +
                        std::to_string(kLongestPulseMs) + " ms, not \"" + printable(payload) + "\"";
            return r;
        }
        r.command = RelayCommand{r.board, *r.relay, true, r.user, *ms};
        return r;
    }
    if (payload != kOn && payload != kOff) {
        r.problem = "payload must be ON or OFF, not \"" + printable(payload) + "\"";
        return r;
    }
    r.command = RelayCommand{r.board, *r.relay, payload == kOn, r.user, std::nullopt};
    return r;
}

std::string bridgeNodeId(std::string_view base)
{
    std::string id;
    for (char c : base) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            // '-' is not among the kept characters and becomes "-2D", which keeps names distinct:
            // "a/b" gives "a-2Fb", while "a-2Fb" gives "a-2D2Fb".
            id += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "-%02X", static_cast<unsigned char>(c));
            id += escaped;
        }
    }
    return id;
}

std::string printable(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (out.size() >= 40) return out + "...";
        const auto c = static_cast<unsigned char>(text[i]);
        // Quotes and backslashes are escaped too, so the text cannot end the quotes the messages
        // put round it, and a backslash in the result always starts an escape.
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace kestrova::bridge
