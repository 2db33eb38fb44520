/*
 * Builds Home Assistant's MQTT discovery configs from the bridge's configuration. The constructor
 * fixes the names, node ids and entity ids of the bridge and its boards; the const methods then
 * only assemble topics and JSON from them, so repeated calls with the same version give the same
 * result. Boards of all links land in one flat list, which board() indexes. The topic strings in
 * messages and in topics() come from the same stored entities through topic(), so the two agree.
 */
#include "tools/kestrova-bridge/discovery.h"

#include "tools/board-client/json.h"

#include <cstdio>
#include <set>
#include <string_view>

namespace kestrova::bridge {

namespace {

bool letterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

constexpr std::string_view kModel = "Relay board, 4 relays, 4 inputs";

client::JsonObject availabilityOf(const std::string& topic)
{
    return client::JsonObject()
        .text("topic", topic)
        .text("payload_available", kOnline)
        .text("payload_not_available", kOffline);
}

}  // namespace

std::string nodeId(const std::string& base, const std::string& board) { return bridgeNodeId(base) + "_" + board; }

std::string entitySlug(const std::string& text)
{
    std::string slug;
    // Compares ASCII ranges byte by byte, so the locale plays no part: "Garage-2" becomes
    // "garage_2", and a two-byte UTF-8 letter becomes two underscores. Different texts can give
    // the same slug, which the constructor's claim resolves.
    for (char c : text) slug += letterOrDigit(c) ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '_';
    return slug;
}

Discovery::Discovery(const Config& config, std::string bridgeVersion)
    : topics_{config.mqtt.baseTopic}, prefix_(config.mqtt.discoveryPrefix), enabled_(config.mqtt.discovery),
      bridgeVersion_(std::move(bridgeVersion)), bridgeNode_(bridgeNodeId(config.mqtt.baseTopic))
{
    // Entity IDs differ even where names differ only in case or punctuation
    // ("Garage" and "garage"): a later one gets _2, _3 ... in file order.
    std::set<std::string> taken;
    const auto claim = [&](const std::string& wanted) {
        std::string id = wanted;
        // insert() tests and takes the id in one step. With base "kestrova" and boards "Garage"
        // and "garage", the first gets kestrova_garage_relay0; the second finds that taken and
        // gets kestrova_garage_relay0_2.
        for (int n = 2; !taken.insert(id).second; ++n) id = wanted + "_" + std::to_string(n);
        return id;
    };
    const std::string base = entitySlug(config.mqtt.baseTopic);
    bridgeEntityId_ = claim(base + "_connectivity");
    for (const LinkSettings& link : config.links) {
        // The index board() takes runs on across links: if the first link has two boards, the
        // second link's first board is index 2. Changing this order would also move the _2, _3
        // suffixes between entities.
        for (const BoardSettings& b : link.boards) {
            Board board{b.name, nodeId(config.mqtt.baseTopic, b.name), {}};
            const std::string stem = base + "_" + entitySlug(b.name) + "_";
            for (int n = 0; n < kRelays; ++n) {
                const std::string object = "relay" + std::to_string(n);
                const std::string& name = b.relays[n].name;
                board.entities.push_back({"switch", object, name.empty() ? "Relay " + std::to_string(n) : name,
                                          claim(stem + object), {}, n});
            }
            for (int n = 0; n < kInputs; ++n) {
                const std::string object = "input" + std::to_string(n);
                const std::string& name = b.inputs[n].name;
                board.entities.push_back({"binary_sensor", object, name.empty() ? "Input " + std::to_string(n) : name,
                                          claim(stem + object), b.inputs[n].deviceClass, n});
            }
            boards_.push_back(std::move(board));
        }
    }
}

std::string Discovery::topic(const std::string& component, const std::string& node, const std::string& object) const
{
    // With the default prefix, relay 0 of a board gives homeassistant/switch/, the board's node
    // id, then /relay0/config.
    return prefix_ + "/" + component + "/" + node + "/" + object + "/config";
}

std::vector<DiscoveryMessage> Discovery::board(std::size_t index, const std::optional<std::string>& version) const
{
    using client::JsonObject;
    // The index must be that of a configured board. The messages are built whatever enabled_ says;
    // only topics() consults it.
    const Board& board = boards_[index];
    JsonObject device;
    device.texts("identifiers", {board.node}).text("name", board.name).text("model", kModel);
    if (version) device.text("sw_version", *version);
    // Has to equal the identifier bridge() gives its own device, since Home Assistant links the
    // board to the bridge by that match.
    device.text("via_device", bridgeNode_);
    JsonObject origin;
    origin.text("name", "kestrova-bridge").text("sw_version", bridgeVersion_);
    const std::vector<JsonObject> availability{availabilityOf(topics_.bridgeStatus()),
                                               availabilityOf(topics_.boardStatus(board.name))};

    std::vector<DiscoveryMessage> out;
    for (const Entity& e : board.entities) {
        const bool relay = e.component == "switch";
        JsonObject o;
        // unique_id builds on the node, which keeps the board's name as written, so it needs no
        // suffix and stays the same when boards are reordered; the entity id may not.
        o.text("name", e.name)
            .text("unique_id", board.node + "_" + e.object)
            .text("default_entity_id", e.component + "." + e.entityId)
            .text("object_id", e.entityId)
            .text("state_topic", relay ? topics_.relay(board.name, e.n) : topics_.input(board.name, e.n))
            .text("payload_on", kOn)
            .text("payload_off", kOff);
        if (relay)
            o.text("command_topic", topics_.relaySet(board.name, e.n))
                .text("state_on", kOn)
                .text("state_off", kOff)
                .number("qos", 1);
        if (!e.deviceClass.empty()) o.text("device_class", e.deviceClass);
        // With mode "all", the entity is available only while the bridge's status and the board's
        // both say online; either one going offline makes it unavailable.
        o.objects("availability", availability)
            .text("availability_mode", "all")
            .object("device", device)
            .object("origin", origin);
        out.push_back({topic(e.component, board.node, e.object), o.str()});
    }
    return out;
}

DiscoveryMessage Discovery::bridge() const
{
    using client::JsonObject;
    JsonObject device;
    device.texts("identifiers", {bridgeNode_})
        .text("name", "kestrova-bridge " + topics_.base)
        .text("model", "kestrova-bridge")
        .text("sw_version", bridgeVersion_);
    JsonObject origin;
    origin.text("name", "kestrova-bridge").text("sw_version", bridgeVersion_);
    JsonObject o;
    // Its own status is its state: no availability, so "offline" reads as
    // disconnected rather than unavailable.
    o.text("name", "Connection")
        .text("unique_id", bridgeNode_ + "_connectivity")
        .text("default_entity_id", "binary_sensor." + bridgeEntityId_)
        .text("object_id", bridgeEntityId_)
        .text("state_topic", topics_.bridgeStatus())
        .text("payload_on", kOnline)
        .text("payload_off", kOffline)
        .text("device_class", "connectivity")
        .text("entity_category", "diagnostic")
        .object("device", device)
        .object("origin", origin);
    return {topic("binary_sensor", bridgeNode_, "connectivity"), o.str()};
}

std::vector<std::string> Discovery::topics() const
{
    std::vector<std::string> out;
    // When discovery is off the list is empty; otherwise the bridge's topic comes first, then the
    // boards' in file order.
    if (!enabled_) return out;
    out.push_back(topic("binary_sensor", bridgeNode_, "connectivity"));
    for (const Board& board : boards_)
        for (const Entity& e : board.entities) out.push_back(topic(e.component, board.node, e.object));
    return out;
}

}  // namespace kestrova::bridge
