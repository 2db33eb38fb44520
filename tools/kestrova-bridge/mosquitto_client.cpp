/*
 * Connects the bridge to the broker through libmosquitto. setUp() must succeed before run(), which
 * connects, drives the library's loop and the bridge's tick on the calling thread, and connects
 * again with back-off after a loss. The library calls onConnect() and onMessage() from inside that
 * loop, with the object passed as user data, and they hand the news to the bridge. Publishing may
 * come from other threads. After run() returns on a stop, finish() says goodbye on the connection
 * that is still open.
 */
#include "tools/kestrova-bridge/mosquitto_client.h"

#include "tools/kestrova-bridge/backoff.h"
#include "tools/kestrova-bridge/bridge.h"
#include "tools/kestrova-bridge/mosquitto_setup.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kestrova::bridge {

namespace {

// The longest one pass of the loop waits for traffic, and so roughly the longest gap between two
// ticks while connected.
constexpr int kLoopWaitMs = 500;
// For the will, the records and the subscriptions; publish() uses 0.
constexpr int kQos = 1;

// Whole seconds, cut off: 1500 ms reads "1 s".
std::string seconds(std::chrono::milliseconds wait) { return std::to_string(wait.count() / 1000) + " s"; }

}  // namespace

MosquittoClient::MosquittoClient(const MqttSettings& settings, const Log& log)
    : settings_(settings), log_(log), where_(settings.host + ":" + std::to_string(settings.port))
{
    mosquitto_lib_init();
}

MosquittoClient::~MosquittoClient()
{
    // The client goes before the library's clean-up; there is none if setUp() was not called or
    // could not make one.
    if (mosq_) mosquitto_destroy(mosq_);
    mosquitto_lib_cleanup();
}

bool MosquittoClient::setUp(std::string& error)
{
    // true asks for a clean session, so subscriptions do not carry over to a new connection and
    // have to be made again. this comes back to the callbacks as self.
    mosq_ = mosquitto_new(settings_.clientId.c_str(), true, this);
    if (!mosq_) {
        error = "cannot make the MQTT client: " + std::string(mosquitto_strerror(MOSQ_ERR_ERRNO));
        return false;
    }
    // Other threads (the links) publish; the loop here writes.
    mosquitto_threaded_set(mosq_, true);
    // Response topics, correlation data and the retain-as-published option exist only from MQTT 5
    // on.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    const std::string will = settings_.baseTopic + "/status";
    // The will travels in the connect packet, so it has to be set before connecting. 7 is the
    // length of "offline"; the message is retained, so later subscribers see it too.
    int rc = mosquitto_will_set(mosq_, will.c_str(), 7, "offline", kQos, true);
    if (rc == MOSQ_ERR_SUCCESS) rc = applyLoginAndTls(mosq_, settings_);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "MQTT settings refused: " + std::string(mosquitto_strerror(rc));
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MosquittoClient::onConnect);
    mosquitto_message_v5_callback_set(mosq_, &MosquittoClient::onMessage);
    return true;
}

void MosquittoClient::onConnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<MosquittoClient*>(self);
    if (rc != 0) {
        // Only kept here; run() logs it once the loop has ended, in place of the library's own
        // error.
        client->refusal_ = mosquitto_reason_string(rc);
        return;
    }
    client->connected_ = true;
    // Reset only when the broker accepts, not when the network connection stands, so a broker that
    // keeps refusing is asked at growing intervals.
    client->backoff_.reset();
    client->log_("broker " + client->where_ + ": connected" + (client->settings_.tls() ? " (TLS)" : ""));
    if (client->bridge_) client->bridge_->connected();
}

void MosquittoClient::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                                const mosquitto_property* properties)
{
    auto* client = static_cast<MosquittoClient*>(self);
    if (!client->bridge_ || !message->topic) return;
    // A message without a payload gives an empty view. The view points into the library's message
    // and holds only during this callback.
    const std::string_view payload(static_cast<const char*>(message->payload),
                                   message->payload ? static_cast<std::size_t>(message->payloadlen) : 0);
    MessageProperties read;
    char* responseTopic = nullptr;
    // The library returns an allocated copy that the caller must free; the pointer stays null if
    // the property is missing, and freeing null does nothing.
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) && responseTopic)
        read.responseTopic = responseTopic;
    std::free(responseTopic);
    void* data = nullptr;
    std::uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length, false))
        read.correlationData = std::string(static_cast<const char*>(data), data ? length : 0);
    std::free(data);
    client->bridge_->message(message->topic, payload, message->retain, read);
}

void MosquittoClient::run(const std::atomic<bool>& stop, int wakeFd)
{
    while (!stop) {
        refusal_.clear();
        // Success means only that the connect request is under way; the broker's answer comes to
        // onConnect() during the loop below.
        int rc = mosquitto_connect(mosq_, settings_.host.c_str(), settings_.port, settings_.keepaliveS);
        if (rc != MOSQ_ERR_SUCCESS) {
            const auto wait = backoff_.next();
            const std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            log_("broker " + where_ + ": cannot connect: " + why + "; next try in " + seconds(wait));
            if (!pauseUnlessStopped(wait, stop, wakeFd)) return;
            continue;
        }
        while (!stop && (rc = mosquitto_loop(mosq_, kLoopWaitMs, 1)) == MOSQ_ERR_SUCCESS) {
            if (bridge_) bridge_->tick(std::chrono::steady_clock::now());
        }
        // Leaves connected_ set, which finish() needs in order to say goodbye.
        if (stop) return;
        // Reads and clears in one step: true means an accepted connection was lost, false that the
        // broker never accepted this one, so the bridge is not told of a loss it had no connection
        // for.
        const bool wasConnected = connected_.exchange(false);
        if (wasConnected && bridge_) bridge_->disconnected();
        const auto wait = backoff_.next();
        std::string why = !refusal_.empty() ? "refused: " + refusal_
                          : rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno))
                                                 : std::string(mosquitto_strerror(rc));
        log_("broker " + where_ + ": " + (wasConnected ? "connection lost: " : "cannot connect: ") + why +
             "; " + (wasConnected ? "reconnecting" : "next try") + " in " + seconds(wait));
        if (!pauseUnlessStopped(wait, stop, wakeFd)) return;
    }
}

void MosquittoClient::finish()
{
    if (!connected_) return;
    if (bridge_) bridge_->stopping();
    mosquitto_disconnect(mosq_);
    // Until the goodbye messages and the disconnect are out, a second at most.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // The condition does the work: each call sends what is waiting, and it stops succeeding once
    // the connection is closed.
    while (std::chrono::steady_clock::now() < until && mosquitto_loop(mosq_, 100, 1) == MOSQ_ERR_SUCCESS) {
    }
    connected_ = false;
}

// Sent at QoS 0, and a failure is not logged, unlike in publishRecord().
void MosquittoClient::publish(const std::string& topic, const std::string& payload, bool retain)
{
    mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, retain);
}

void MosquittoClient::publishRecord(const std::string& topic, const std::string& payload,
                                    const std::optional<std::string>& correlationData)
{
    mosquitto_property* properties = nullptr;
    // The cast fits MQTT's own limit: binary data carries a two-byte length, so at most 65535
    // bytes.
    if (correlationData)
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlationData->data(),
                                      static_cast<std::uint16_t>(correlationData->size()));
    const int rc = mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                        payload.data(), kQos, false, properties);
    // The list stays the caller's after the publish, so it is freed whether or not that worked.
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS) log_("cannot publish on " + printable(topic) + ": " + mosquitto_strerror(rc));
}

void MosquittoClient::subscribe(const std::string& filter)
{
    mosquitto_subscribe(mosq_, nullptr, filter.c_str(), kQos);
}

void MosquittoClient::subscribeCommands(const std::string& filter)
{
    // Without this option the broker clears the retain flag on messages it passes on live; with
    // it, the bridge sees the flag as the sender set it.
    mosquitto_subscribe_v5(mosq_, nullptr, filter.c_str(), kQos, MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
}

}  // namespace kestrova::bridge
