#pragma once
// Home Assistant's discovery messages: one retained JSON config per relay
// (a switch), per input (a binary sensor) and for the bridge itself (a
// connectivity binary sensor on its status), each on its own topic. Every
// entity's ids are worked out once, for the whole configuration, so they are
// unique. Pure.
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/topics.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrova::bridge {

struct DiscoveryMessage {
    std::string topic;
    std::string payload;
};

// A board's node ID: the bridge's (bridgeNodeId), '_', the board's name. No
// two bases, boards or the bridge share a node ID, so no two bridges share a
// discovery topic.
std::string nodeId(const std::string& base, const std::string& board);

// What Home Assistant accepts after "switch." or "binary_sensor.": lower case
// letters, digits and '_'.
std::string entitySlug(const std::string& text);

class Discovery {
public:
    Discovery(const Config& config, std::string bridgeVersion);

    // The configs of a board's eight entities, by its index in the file.
    std::vector<DiscoveryMessage> board(std::size_t index, const std::optional<std::string>& version) const;
    // The bridge's own device and its connectivity sensor.
    DiscoveryMessage bridge() const;
    // Every discovery topic this configuration publishes (none when off).
    std::vector<std::string> topics() const;

private:
    struct Entity {
        std::string component;  // "switch", "binary_sensor"
        std::string object;     // "relay0"
        std::string name;       // "Relay 0", or the configured one
        std::string entityId;   // "kestrova_garage_relay0", unique in this bridge
        std::string deviceClass;
        int n = 0;
    };
    struct Board {
        std::string name;
        std::string node;
        std::vector<Entity> entities;
    };

    std::string topic(const std::string& component, const std::string& node, const std::string& object) const;

    const Topics topics_;
    const std::string prefix_;
    const bool enabled_;
    const std::string bridgeVersion_;
    const std::string bridgeNode_;
    std::string bridgeEntityId_;
    std::vector<Board> boards_;
};

}  // namespace kestrova::bridge
