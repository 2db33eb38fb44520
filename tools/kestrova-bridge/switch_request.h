#pragma once
// One asked change of one relay, whoever asked: MQTT, the pulse topic, rules,
// schedules, the return state and the bridge's own OFFs all hand the board's
// link one of these, and one place decides what frames it becomes.
#include "tools/kestrova-bridge/audit.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace kestrova::bridge {

struct SwitchAction {
    enum class Verb { On, Off, Toggle, Pulse };
    Verb verb = Verb::On;
    std::chrono::milliseconds pulse{0};  // Pulse: how long the relay stays ON
};

struct SwitchRequest {
    std::size_t board = 0;  // the board's index in the file
    int relay = 0;          // 0-3
    SwitchAction action;
    CommandSource source;
};

}  // namespace kestrova::bridge
