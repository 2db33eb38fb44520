#pragma once
// The record of one relay command's outcome, or of a change no command
// explains: what was asked, by whom, what came of it, the relay before and
// after. Published on <base>/audit (and to the asker's response topic) and
// logged, one JSON line each. Pure.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::bridge {

enum class Outcome {
    Done,     // carried out, the state read back
    Refused,  // a bad message, or a rule of the bridge said no
    Dropped,  // the board offline or its link down: never sent, or not read back
    Timeout,  // the board did not answer
    Error,    // the board answered with an error status
};

std::string_view outcomeName(Outcome outcome);  // "done", "refused" ...

// Who asked. MQTT clients ask through the command topics; the bridge's own
// features (rules, schedules, pulses, limits) ask through the same path and
// are recorded the same way; a change nobody asked for is "external".
struct CommandSource {
    enum class Kind { Mqtt, External, Rule, Schedule, Pulse, MaxOn, OnReturn, Interlock };
    Kind kind = Kind::Mqtt;
    std::string name;  // Mqtt: the user from set/<user> (may be empty); Rule, Schedule: theirs

    // "mqtt", "mqtt:alice", "external", "rule:frost", "schedule:night", "pulse",
    // "max_on", "on_return", "interlock"
    std::string text() const;
};

struct AuditRecord {
    std::chrono::system_clock::time_point time;
    std::string board;
    std::optional<int> relay;    // none when the topic named no relay 0-3
    std::optional<bool> asked;   // none: no valid ON/OFF, or an external change
    Outcome result = Outcome::Done;
    std::optional<std::string> reason;
    std::optional<bool> before;  // the relay as last known when asked
    std::optional<bool> after;   // the relay as read back
    CommandSource source;
    std::string id;

    // {"time":"2026-12-17T14:03:07.412Z","board":"pump","relay":2,"asked":"ON",
    //  "result":"done","reason":null,"before":"OFF","after":"ON","source":"mqtt","id":"..."}
    std::string json() const;
};

// "2026-12-17T14:03:07.412Z"
std::string utcMilliseconds(std::chrono::system_clock::time_point time);

// Correlation data as the record's id: printable ASCII kept, other bytes as
// \xNN, at most 128 bytes of it.
std::string idText(std::string_view data);

}  // namespace kestrova::bridge
