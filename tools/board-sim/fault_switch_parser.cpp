/*
 * Turns the text of a fault switch into a field of FaultSwitches, for the command line and the
 * typed commands alike. setFaultSwitch picks the field and its limits by name, and the set helpers
 * parse, check and store the value. An empty optional means success and a string is the message to
 * show; a refused value leaves the field as it was. The hex and bit parsers below work alone and
 * keep no state.
 */
#include "tools/board-sim/fault_switch_parser.h"

#include "tools/board-client/user_text.h"

#include <array>
#include <charconv>

namespace kestrova::boardsim {

namespace {

constexpr int kMaxMs = 600000;
constexpr int kMaxBytes = 100000000;

// A name listed here also needs a branch in setFaultSwitch, or it passes isFaultSwitch and is then
// refused as unknown. The size must match too: a spare element would be an empty name and match
// empty input.
constexpr std::array<std::string_view, 13> kSwitches = {
    "delay", "split", "split-gap", "no-reply", "status", "garbage", "text-line",
    "twice", "twice-gap", "close-after", "flood", "flood-before", "flood-byte"};
constexpr std::array<std::string_view, 3> kFlags = {"no-reply", "twice", "flood-before"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name)
{
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

// The same rule does the parsing and words the refusal, so the limits a user reads are the ones
// applied.
std::optional<std::string> setNumber(int& target, std::optional<std::string_view> value, std::string_view name,
                                     int min, int max, const char* unit = "")
{
    const client::NumberRule rule{min, max, unit};
    if (!value) return std::string(name) + " " + rule.phrase();
    const auto number = client::parseNumber(*value, rule);
    if (!number) return client::refusal(name, rule.phrase(), *value);
    target = static_cast<int>(*number);
    return std::nullopt;
}

std::optional<std::string> setFlag(bool& target, std::optional<std::string_view> value, std::string_view name)
{
    if (!value || *value == "on") {
        target = true;
    } else if (*value == "off") {
        target = false;
    } else {
        return std::string(name) + " takes on or off";
    }
    return std::nullopt;
}

// The clear word empties the optional, which differs from storing zero: status 00 forces a status
// of 0, status off forces none. Unlike a flag, a missing value is an error.
std::optional<std::string> setByte(std::optional<std::uint8_t>& target, std::optional<std::string_view> value,
                                   std::string_view name, std::string_view clearWord)
{
    if (value && *value == clearWord) {
        target.reset();
        return std::nullopt;
    }
    const auto byte = value ? parseHexByte(*value) : std::nullopt;
    if (!byte) return std::string(name) + " needs a hexadecimal byte (00 to FF) or " + std::string(clearWord);
    target = *byte;
    return std::nullopt;
}

}  // namespace

bool isFaultSwitch(std::string_view name)
{
    return contains(kSwitches, name);
}

bool isFaultFlag(std::string_view name)
{
    return contains(kFlags, name);
}

std::optional<std::string> setFaultSwitch(FaultSwitches& faults, std::string_view name,
                                          std::optional<std::string_view> value)
{
    if (name == "delay") return setNumber(faults.delayMs, value, name, 0, kMaxMs, "ms");
    if (name == "split") return setNumber(faults.splitChunks, value, name, 1, 1000);
    if (name == "split-gap") return setNumber(faults.splitGapMs, value, name, 0, kMaxMs, "ms");
    if (name == "no-reply") return setFlag(faults.noReply, value, name);
    if (name == "status") return setByte(faults.forcedStatus, value, name, "off");
    if (name == "garbage") return setNumber(faults.garbageBytes, value, name, 0, 10000);
    if (name == "text-line") {
        if (!value) return std::string("text-line needs a text, or off");
        // The word off is taken by the switch itself, so it cannot be sent as a text line; other
        // text, even an empty one, is stored unchanged.
        if (*value == "off") {
            faults.textLine.reset();
        } else {
            faults.textLine = std::string(*value);
        }
        return std::nullopt;
    }
    if (name == "twice") return setFlag(faults.twice, value, name);
    if (name == "twice-gap") return setNumber(faults.twiceGapMs, value, name, 0, kMaxMs, "ms");
    if (name == "close-after") return setNumber(faults.closeAfter, value, name, 0, 1000000);
    if (name == "flood") return setNumber(faults.floodBytes, value, name, 0, kMaxBytes);
    if (name == "flood-before") return setFlag(faults.floodBefore, value, name);
    if (name == "flood-byte") return setByte(faults.floodByte, value, name, "random");
    return "unknown switch " + std::string(name);
}

std::optional<std::uint8_t> parseHexByte(std::string_view text)
{
    // The prefix goes before the length check, so "0x81" becomes "81" and gives 129, while "0x"
    // alone is left empty and refused.
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() > 2) return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops quietly at the first character that is no hex digit: "8g" yields 8 with end
    // one short, hence the second test.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

std::optional<std::uint8_t> parseBits(std::string_view text)
{
    if (text.size() != 4) return std::nullopt;
    std::uint8_t bits = 0;
    for (std::size_t n = 0; n < 4; ++n) {
        if (text[n] == '1') {
            // The leftmost character is bit 0, the reverse of usual binary notation: "1000" gives
            // 1 and "0011" gives 4 + 8 = 12.
            bits |= static_cast<std::uint8_t>(1u << n);
        } else if (text[n] != '0') {
            return std::nullopt;
        }
    }
    return bits;
}

std::string bitsText(std::uint8_t bits)
{
    // Bits 4 to 7 are not shown, so 0xF9 and 0x09 both read "1001".
    std::string text(4, '0');
    for (std::size_t n = 0; n < 4; ++n)
        if (bits & (1u << n)) text[n] = '1';
    return text;
}

}  // namespace kestrova::boardsim
