/*
 * Turns typed text into numbers, baud rates, TCP targets and serial port names, and words the rule
 * that a bad text broke. The two number readers return nothing on failure and leave the caller to
 * fetch the phrase, while the target and port readers return it inside Read. refusal() joins name,
 * phrase and typed text into one message.
 */
#include "tools/board-client/user_text.h"

#include "platform/integer_text.h"
#include "platform/serial/com_port_names.h"
#include "protocol/board_data.h"
#include "tools/board-client/host_text.h"
#include "tools/board-client/port_location.h"

namespace kestrova::client {

std::string NumberRule::phrase() const
{
    // {0, 254} gives "must be 0 to 254" and {1, kNoLimit} gives "must be 1 or more". The unit may
    // be empty but not null, since its first character is read.
    std::string out = "must be " + std::to_string(min) + (max >= kNoLimit ? " or more" : " to " + std::to_string(max));
    if (*unit) out += std::string(" ") + unit;
    return out;
}

std::optional<std::int64_t> parseNumber(std::string_view text, const NumberRule& rule)
{
    return platform::parseDecimal(text, rule.min, rule.max);
}

std::optional<std::uint32_t> parseBaudRate(std::string_view text)
{
    // The last rate serves as the upper bound, so the list has to end with its highest. 9601
    // passes this range but has no index and is refused below.
    const auto rate = platform::parseDecimal(text, 0, protocol::kBaudRates.back());
    if (!rate || !protocol::baudIndexOf(*rate)) return std::nullopt;
    return static_cast<std::uint32_t>(*rate);
}

std::string baudRatePhrase()
{
    std::string out = "must be one of";
    for (std::uint32_t rate : protocol::kBaudRates) out += " " + std::to_string(rate);
    return out;
}

Read<TcpTarget> parseTcpTarget(std::string_view text)
{
    const std::string hostRule = "must be HOST[:PORT] with HOST an IPv4 address or a name";
    // An IPv6 address is written in brackets, its colons its own and the
    // port after the bracket; the links connect over IPv4 alone so far.
    const std::string ipv6Rule = hostRule + ": IPv6 ([::1]:PORT) is not supported yet";
    TcpTarget target;
    std::string_view host = text;
    std::optional<std::string_view> port;
    // Tested before the split, because the first colon of "[::1]:80" lies inside the address.
    if (text.starts_with("[")) return {{}, ipv6Rule};
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // "::1" splits into an empty host and the port ":1", whose colon gives it away.
        if (port->find(':') != std::string_view::npos) return {{}, ipv6Rule};  // IPv6 without its brackets
    }
    if (!isHostText(std::string(host))) return {{}, hostRule};
    if (port) {
        const auto number = parseNumber(*port, kTcpPortRule);
        if (!number) return {{}, "must be HOST[:PORT] with PORT 1 to 65535"};
        target.port = static_cast<std::uint16_t>(*number);
    }
    target.host = std::string(host);
    return {target, {}};
}

Read<std::string> parseSerialPort(std::string_view text)
{
    // Text with a slash passes as a path without a check that the device exists.
    if (text.find('/') == std::string_view::npos && !platform::comNumberFromName(text))
        return {{}, "must be " + portNamingHint()};
    return {std::string(text), {}};
}

std::string refusal(std::string_view name, std::string_view phrase, std::string_view text)
{
    return std::string(name) + " " + std::string(phrase) + ", not '" + std::string(text) + "'";
}

}  // namespace kestrova::client
