/*
 * Works out which retained topics to clear from the broker. retainedTopics() lists what the
 * configuration publishes, surveyFilters() says where to look, and leftovers() compares that list
 * with what an earlier run remembered and what the survey found. A found topic is judged by its
 * shape under the base, a discovery config by its payload's origin and state topic.
 */
#include "tools/kestrova-bridge/leftovers.h"

#include "tools/kestrova-bridge/json_fields.h"

namespace kestrova::bridge {

namespace {

// Empty levels are kept: "a//b" gives "a", "", "b", and an empty topic gives one empty level, so
// the result holds at least one.
std::vector<std::string> levels(std::string_view topic)
{
    std::vector<std::string> out;
    for (;;) {
        const auto slash = topic.find('/');
        out.emplace_back(topic.substr(0, slash));
        if (slash == std::string_view::npos) return out;
        topic.remove_prefix(slash + 1);
    }
}

bool relayOrInputNumber(const std::string& level) { return level.size() == 1 && level[0] >= '0' && level[0] < '0' + kRelays; }

enum class Shape { None, Bridge, Board, Command };

// What a topic under base is to a bridge on that base. found tells a board
// level from a nested base ("kestrova/sub" has its own record).
Shape shapeUnder(const std::string& base, const std::string& topic, const std::map<std::string, std::string>& found)
{
    if (!topic.starts_with(base + "/")) return Shape::None;
    const std::vector<std::string> l = levels(std::string_view(topic).substr(base.size() + 1));
    if (l.size() == 1) return l[0] == "status" || l[0] == "bridge" ? Shape::Bridge : Shape::None;
    // Needs the whole of found: with base kestrova, a retained kestrova/sub/bridge turns every
    // topic below kestrova/sub into None.
    if (!isPlainName(l[0]) || found.contains(base + "/" + l[0] + "/bridge")) return Shape::None;
    // Two levels end here, so l[2] exists below; likewise three levels return before l[3] is read.
    if (l.size() == 2) return l[1] == "status" || l[1] == "version" ? Shape::Board : Shape::None;
    if (l[1] != "relay" && l[1] != "input") return Shape::None;
    if (!relayOrInputNumber(l[2])) return Shape::None;
    if (l.size() == 3) return Shape::Board;
    // <board>/relay/<n>/set, set/<user>, pulse and pulse/<user>
    if (l[1] == "relay" && (l[3] == "set" || l[3] == "pulse") && l.size() <= 5) return Shape::Command;
    return Shape::None;
}

// A discovery config a bridge on this base wrote: kestrova-bridge's origin
// and a state topic of the bridge's own shapes under the base.
bool discoveryOfBase(const std::string& base, const std::string& payload, const std::map<std::string, std::string>& found)
{
    if (payload.find(R"("origin":{"name":"kestrova-bridge")") == std::string::npos) return false;
    const auto state = jsonText(payload, "state_topic");
    if (!state) return false;
    const Shape shape = shapeUnder(base, *state, found);
    // Both the status and the bridge record are Shape::Bridge, but only the status is accepted as
    // a state topic.
    return shape == Shape::Board || (shape == Shape::Bridge && *state == base + "/status");
}

}  // namespace

std::set<std::string> retainedTopics(const Config& config, const Discovery& discovery)
{
    const Topics t{config.mqtt.baseTopic};
    std::set<std::string> out{t.bridgeStatus(), t.bridgeRecord()};
    for (const LinkSettings& link : config.links) {
        for (const BoardSettings& b : link.boards) {
            out.insert(t.boardStatus(b.name));
            out.insert(t.version(b.name));
            for (int n = 0; n < kRelays; ++n) out.insert(t.relay(b.name, n));
            for (int n = 0; n < kInputs; ++n) out.insert(t.input(b.name, n));
        }
    }
    for (const std::string& topic : discovery.topics()) out.insert(topic);
    return out;
}

std::vector<std::string> surveyFilters(const MqttSettings& mqtt)
{
    return {mqtt.baseTopic + "/#", mqtt.discoveryPrefix + "/switch/+/+/config",
            mqtt.discoveryPrefix + "/binary_sensor/+/+/config"};
}

std::vector<std::string> leftovers(const MqttSettings& mqtt, const std::set<std::string>& produced,
                                   const std::set<std::string>& remembered,
                                   const std::map<std::string, std::string>& found)
{
    std::set<std::string> clear;
    // Remembered topics go by the list alone, without a look at their shape or at found.
    for (const std::string& topic : remembered)
        if (!produced.contains(topic)) clear.insert(topic);
    const std::string discovery = mqtt.discoveryPrefix + "/";
    for (const auto& [topic, payload] : found) {
        // An empty retained payload is how MQTT clears a topic, so there is nothing left to clear.
        if (payload.empty()) continue;
        const Shape shape = shapeUnder(mqtt.baseTopic, topic, found);
        const bool ours = shape == Shape::Bridge || shape == Shape::Board ||
                          (topic.starts_with(discovery) && discoveryOfBase(mqtt.baseTopic, payload, found));
        // Commands go even if produced names them; it protects only the other shapes.
        if (shape == Shape::Command || (ours && !produced.contains(topic))) clear.insert(topic);
    }
    // The set gives each topic once, in sorted order, even if both sources name it.
    return {clear.begin(), clear.end()};
}

}  // namespace kestrova::bridge
