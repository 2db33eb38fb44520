#include "tools/kestrova-bridge/discovery.h"

#include "tools/board-client/json.h"

namespace kestrova::bridge {

std::string nodeId(const std::string& base, const std::string& board)
{
    std::string id = base + "_" + board;
    for (char& c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!plain) c = '_';
    }
    return id;
}

std::vector<DiscoveryMessage> discoveryFor(const DiscoveryContext& context, const std::string& board,
                                           const std::optional<std::string>& version)
{
    using client::JsonObject;
    const Topics& t = context.topics;
    const std::string node = nodeId(t.base, board);

    JsonObject device;
    device.texts("identifiers", {node}).text("name", board).text("model", "Relay board, 4 relays, 4 inputs");
    if (version) device.text("sw_version", *version);
    JsonObject origin;
    origin.text("name", "kestrova-bridge").text("sw_version", context.bridgeVersion);
    const std::vector<JsonObject> availability{JsonObject().text("topic", t.bridgeStatus()),
                                               JsonObject().text("topic", t.boardStatus(board))};

    const auto entity = [&](const std::string& name, const std::string& object, const std::string& state) {
        JsonObject o;
        o.text("name", name)
            .text("unique_id", node + "_" + object)
            .text("object_id", node + "_" + object)
            .text("state_topic", state)
            .text("payload_on", kOn)
            .text("payload_off", kOff);
        return o;
    };
    const auto finish = [&](JsonObject& o) -> std::string {
        o.objects("availability", availability)
            .text("availability_mode", "all")
            .text("payload_available", kOnline)
            .text("payload_not_available", kOffline)
            .object("device", device)
            .object("origin", origin);
        return o.str();
    };

    std::vector<DiscoveryMessage> out;
    for (int n = 0; n < kRelays; ++n) {
        const std::string object = "relay" + std::to_string(n);
        JsonObject o = entity("Relay " + std::to_string(n), object, t.relay(board, n));
        o.text("command_topic", t.relaySet(board, n)).text("state_on", kOn).text("state_off", kOff);
        out.push_back({context.prefix + "/switch/" + node + "/" + object + "/config", finish(o)});
    }
    for (int n = 0; n < kInputs; ++n) {
        const std::string object = "input" + std::to_string(n);
        JsonObject o = entity("Input " + std::to_string(n), object, t.input(board, n));
        out.push_back({context.prefix + "/binary_sensor/" + node + "/" + object + "/config", finish(o)});
    }
    return out;
}

}  // namespace kestrova::bridge
