#pragma once
// The broker as the bridge's logic sees it. MosquittoClient is the real one;
// tests record what is published.
#include <optional>
#include <string>

namespace kestrova::bridge {

// What MQTT 5 adds to a command: where the asker wants the answer, and its
// own tag for it, sent back with the answer.
struct MessageProperties {
    std::string responseTopic;  // empty: no answer asked for
    std::optional<std::string> correlationData;
};

class MqttClient {
public:
    virtual ~MqttClient() = default;
    // Fire and forget: a message that cannot go out now is lost, which is
    // why everything retained is published again after a reconnect.
    virtual void publish(const std::string& topic, const std::string& payload, bool retain) = 0;
    // A record somebody waits for: QoS 1, never retained, with the asker's
    // correlation data when there is some.
    virtual void publishRecord(const std::string& topic, const std::string& payload,
                               const std::optional<std::string>& correlationData) = 0;
    virtual void subscribe(const std::string& filter) = 0;
    // A command filter: a retained message published while the bridge is
    // subscribed keeps its retain flag (MQTT 5's retain-as-published), so a
    // command left retained is never taken for a live one.
    virtual void subscribeCommands(const std::string& filter) = 0;
};

}  // namespace kestrova::bridge
