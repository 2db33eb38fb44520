#pragma once
// The bridge's first look at the broker, before it publishes anything: a
// connection of its own (another client ID, no last will) that reads what is
// retained under the bridge's namespaces, and, once the bridge knows the
// base is its own, clears its leftovers there. A bridge that finds the base
// served by another one has touched nothing.
#include "tools/kestrova-bridge/backoff.h"
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/log.h"

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace kestrova::bridge {

class BrokerSurvey {
public:
    BrokerSurvey(const MqttSettings& settings, const Log& log);
    ~BrokerSurvey();
    BrokerSurvey(const BrokerSurvey&) = delete;
    BrokerSurvey& operator=(const BrokerSurvey&) = delete;

    // Connects (again with back-off until it works or stop is set) and reads
    // every retained message on filters. false: stopped, or a fatal error
    // (error says which).
    bool read(const std::vector<std::string>& filters, const std::atomic<bool>& stop, int wakeFd, std::string& error);
    // What read found: topic -> payload.
    const std::map<std::string, std::string>& retained() const { return retained_; }
    // An empty retained message on each topic, each acknowledged, then the
    // connection closed. false when the connection failed on the way.
    bool clear(const std::vector<std::string>& topics);
    void close();

private:
    enum class Step { Connecting, Subscribing, Reading, Done, Failed };
    static void onConnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void onPublish(mosquitto*, void* self, int mid);
    bool attempt(const std::vector<std::string>& filters, const std::atomic<bool>& stop);

    const MqttSettings settings_;
    const Log& log_;
    mosquitto* mosq_ = nullptr;
    Step step_ = Step::Connecting;
    std::string refusal_;
    int lastMid_ = 0;  // the sentinel subscription's
    std::set<int> unacknowledged_;
    std::map<std::string, std::string> retained_;
    Backoff backoff_;
    std::chrono::milliseconds pauseUntil_{};  // before the next attempt
};

}  // namespace kestrova::bridge
