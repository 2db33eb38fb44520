#pragma once
// The broker as the bridge's logic sees it. MosquittoClient is the real one;
// tests record what is published.
#include <string>

namespace kestrova::bridge {

class MqttClient {
public:
    virtual ~MqttClient() = default;
    // Fire and forget: a message that cannot go out now is lost, which is
    // why everything retained is published again after a reconnect.
    virtual void publish(const std::string& topic, const std::string& payload, bool retain) = 0;
    virtual void subscribe(const std::string& filter) = 0;
};

}  // namespace kestrova::bridge
