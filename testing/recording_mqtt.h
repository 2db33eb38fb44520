/*
 * Notes each publish and subscribe call in memory, so a test can compare what the bridge's logic
 * sent with what it expected. Both kinds of publish land in one list, which keeps their order
 * among each other; subscriptions go to a second list, so the order between a subscribe and a
 * publish is not kept. take() empties the first list, while subscriptions() only copies the
 * second.
 */
#pragma once
// The broker as a recording, for the bridge's logic: every publish and
// subscription kept in order. Thread-safe, as the real client is.
#include "tools/kestrova-bridge/mqtt_client.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::testing {

class RecordingMqtt : public bridge::MqttClient {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retain = false;
        int qos = 0;
        std::optional<std::string> correlationData;
        bool operator==(const Message&) const = default;
    };

    void publish(const std::string& topic, const std::string& payload, bool retain) override
    {
        const std::lock_guard guard(lock_);
        published_.push_back({topic, payload, retain, 0, {}});
    }
    void publishRecord(const std::string& topic, const std::string& payload,
                       const std::optional<std::string>& correlationData) override
    {
        const std::lock_guard guard(lock_);
        published_.push_back({topic, payload, false, 1, correlationData});
    }
    void subscribe(const std::string& filter) override
    {
        const std::lock_guard guard(lock_);
        subscriptions_.push_back(filter);
    }
    // Must not take lock_ itself: subscribe() does, and a std::mutex cannot be locked twice by one
    // thread.
    void subscribeCommands(const std::string& filter) override { subscribe(filter); }

    // What was published since the last take.
    std::vector<Message> take()
    {
        const std::lock_guard guard(lock_);
        return std::exchange(published_, {});
    }
    std::vector<std::string> subscriptions()
    {
        const std::lock_guard guard(lock_);
        return subscriptions_;
    }

private:
    std::mutex lock_;
    std::vector<Message> published_;
    std::vector<std::string> subscriptions_;
};

}  // namespace kestrova::testing
