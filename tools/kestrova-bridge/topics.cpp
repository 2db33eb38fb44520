#include "tools/kestrova-bridge/topics.h"

#include <cstdio>

namespace kestrova::bridge {

CommandReading readCommand(const Topics& topics, std::string_view topic, std::string_view payload)
{
    CommandReading r;
    const std::string prefix = topics.base + "/";
    if (!topic.starts_with(prefix)) {
        r.problem = "not a command topic";
        return r;
    }
    topic.remove_prefix(prefix.size());
    // <board>/relay/<n>/set
    const auto slash = topic.find('/');
    if (slash == std::string_view::npos || slash == 0) {
        r.problem = "not a command topic";
        return r;
    }
    const std::string_view board = topic.substr(0, slash);
    const std::string_view rest = topic.substr(slash);
    if (!rest.starts_with("/relay/") || !rest.ends_with("/set") || rest.size() < 12) {
        r.problem = "not a command topic";
        return r;
    }
    const std::string_view relay = rest.substr(7, rest.size() - 11);
    if (relay.size() != 1 || relay[0] < '0' || relay[0] >= '0' + kRelays) {
        r.problem = "no relay " + printable(relay) + " (0 to 3)";
        return r;
    }
    const char n = relay[0];
    if (payload != kOn && payload != kOff) {
        r.problem = "payload must be ON or OFF, not \"" + printable(payload) + "\"";
        return r;
    }
    r.command = RelayCommand{std::string(board), n - '0', payload == kOn};
    return r;
}

std::string bridgeNodeId(std::string_view base)
{
    std::string id;
    for (char c : base) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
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
