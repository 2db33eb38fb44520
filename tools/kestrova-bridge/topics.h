#pragma once
// The bridge's topics and payloads, and the reading of a command message.
// Pure.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::bridge {

inline constexpr int kRelays = 4;
inline constexpr int kInputs = 4;
inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";
inline constexpr std::string_view kOn = "ON";
inline constexpr std::string_view kOff = "OFF";

struct Topics {
    std::string base;  // "kestrova"

    std::string bridgeStatus() const { return base + "/status"; }
    // The instance serving this base (host, pid, version, start), retained.
    std::string bridgeRecord() const { return base + "/bridge"; }
    std::string boardStatus(std::string_view board) const { return boardLevel(board) + "/status"; }
    std::string relay(std::string_view board, int n) const { return boardLevel(board) + "/relay/" + std::to_string(n); }
    std::string relaySet(std::string_view board, int n) const { return relay(board, n) + "/set"; }
    std::string input(std::string_view board, int n) const { return boardLevel(board) + "/input/" + std::to_string(n); }
    std::string version(std::string_view board) const { return boardLevel(board) + "/version"; }
    // What the bridge subscribes to for commands: anonymous, and by a user
    // named in the last level (set/<user>).
    std::string commandFilter() const { return base + "/+/relay/+/set"; }
    std::string userCommandFilter() const { return commandFilter() + "/+"; }
    // Pulses: ON now, OFF after the payload's milliseconds (also pulse/<user>).
    std::string relayPulse(std::string_view board, int n) const { return relay(board, n) + "/pulse"; }
    std::string pulseFilter() const { return base + "/+/relay/+/pulse"; }
    std::string userPulseFilter() const { return pulseFilter() + "/+"; }
    // Each command's outcome, and changes no command explains.
    std::string audit() const { return base + "/audit"; }

private:
    std::string boardLevel(std::string_view board) const { return base + "/" + std::string(board); }
};

inline constexpr std::size_t kLongestUser = 64;
// A pulse's length, in milliseconds.
inline constexpr std::int64_t kShortestPulseMs = 20;
inline constexpr std::int64_t kLongestPulseMs = 86'400'000;

struct RelayCommand {
    std::string board;
    int relay = 0;
    bool on = false;
    std::string user;  // from .../set/<user>; empty from .../set
    std::optional<std::chrono::milliseconds> pulse;  // from .../pulse (on is true)
};

struct CommandReading {
    std::optional<RelayCommand> command;
    std::string problem;  // why there is none: "payload must be ON or OFF" ...

    // What the topic said, also when there is a problem (the refusal is
    // recorded with it): whether it is a relay's command topic
    // <base>/<board>/relay/<x>/set[/<user>], its board level, x when it is a
    // relay (0 to 3), and the user when the name is fit to record. (A pulse
    // topic counts as a command topic.)
    bool commandTopic = false;
    std::string board;
    std::optional<int> relay;
    std::string user;
};

// A message on <base>/<board>/relay/<n>/set or .../set/<user> with ON or OFF,
// or on .../pulse or .../pulse/<user> with a length in milliseconds (20 to
// 86 400 000), is a command; anything else names the problem. A user name is one topic
// level of 1 to 64 bytes without control characters. Whether the board
// exists is the caller's question.
CommandReading readCommand(const Topics& topics, std::string_view topic, std::string_view payload);

// The base topic as one plain level: letters and digits kept, every other
// byte written -XX (hex), so it holds no '_' and no two bases give the same.
// The bridge's node ID in Home Assistant's discovery.
std::string bridgeNodeId(std::string_view base);

// Text fit for one log line: at most 40 bytes, control and non-ASCII bytes as \xNN.
std::string printable(std::string_view text);

}  // namespace kestrova::bridge
