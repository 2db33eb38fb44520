#pragma once
// Home Assistant's discovery messages: one retained JSON config per relay
// (a switch) and per input (a binary sensor), each on its own topic. Pure.
#include "protocol/board_data.h"
#include "tools/kestrova-bridge/topics.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova::bridge {

struct DiscoveryMessage {
    std::string topic;
    std::string payload;
};

struct DiscoveryContext {
    const Topics& topics;
    std::string prefix;           // "homeassistant"
    std::string bridgeVersion;    // the origin's sw_version
};

// The node ID of a board: "<base>_<board>" with every character but letters,
// digits, '_' and '-' made '_', so it is one topic level and unique across
// bridges with different base topics.
std::string nodeId(const std::string& base, const std::string& board);

std::vector<DiscoveryMessage> discoveryFor(const DiscoveryContext& context, const std::string& board,
                                           const std::optional<std::string>& version);

}  // namespace kestrova::bridge
