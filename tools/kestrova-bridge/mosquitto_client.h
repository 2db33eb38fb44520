#pragma once
// The broker through libmosquitto, in MQTT 5 (a command's response topic and
// correlation data read, a record's correlation data sent back): a retained
// "offline" last will, TLS and a
// login as configured, and a loop of our own that connects, reconnects with
// back-off (1 s doubling to 30 s, also when the very first connect fails) and
// hands the broker's news to the Bridge, which subscribes and publishes
// everything again on every connect.
#include "tools/kestrova-bridge/backoff.h"
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/log.h"
#include "tools/kestrova-bridge/mqtt_client.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace kestrova::bridge {

class Bridge;

class MosquittoClient : public MqttClient {
public:
    MosquittoClient(const MqttSettings& settings, const Log& log);
    ~MosquittoClient() override;
    MosquittoClient(const MosquittoClient&) = delete;
    MosquittoClient& operator=(const MosquittoClient&) = delete;

    // Sets the will, the login and TLS; false, with the reason, when the
    // library refuses them (a fatal error).
    bool setUp(std::string& error);
    void setBridge(Bridge* bridge) { bridge_ = bridge; }

    // Runs until stop is set; wakeFd (may be -1) is readable when it is.
    void run(const std::atomic<bool>& stop, int wakeFd);
    // After run(): bridge's goodbye messages sent, then a clean disconnect.
    void finish();

    void publish(const std::string& topic, const std::string& payload, bool retain) override;
    void publishRecord(const std::string& topic, const std::string& payload,
                       const std::optional<std::string>& correlationData) override;
    void subscribe(const std::string& filter) override;
    void subscribeCommands(const std::string& filter) override;

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message, const mqtt5__property* properties);

    const MqttSettings settings_;
    const Log& log_;
    std::string where_;  // "127.0.0.1:1883"
    mosquitto* mosq_ = nullptr;
    Bridge* bridge_ = nullptr;
    std::atomic<bool> connected_{false};
    std::string refusal_;  // the broker's reason when it refused the last connect
    Backoff backoff_;
};

}  // namespace kestrova::bridge
