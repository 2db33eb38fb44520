/*
 * Opens a separate MQTT connection, collects the retained messages that match given filters, and
 * can then erase retained topics over that same connection. No thread is involved: the static
 * callbacks run inside the library calls made here and record their news in step_, refusal_,
 * retained_ and unacknowledged_, while loopUntil drives the network and polls those fields. read
 * must succeed before clear or close, because it makes the client and connects it. It repeats
 * attempt, with pauses taken from backoff_, until one pass succeeds or stop is set.
 */
#include "tools/kestrova-bridge/broker_survey.h"

#include "tools/kestrova-bridge/mosquitto_setup.h"

#include <mosquitto.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unistd.h>

namespace kestrova::bridge {

namespace {

// Limits each wait on its own, so an attempt that first waits for the connection and then for the
// subscriptions can take about twice this.
constexpr auto kLongestStep = std::chrono::seconds(10);

// Runs the loop until done() or kLongestStep; false when the connection
// failed or the time ran out.
template <typename Done>
bool loopUntil(mosquitto* mosq, Done done)
{
    const auto until = std::chrono::steady_clock::now() + kLongestStep;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Waits at most 100 ms for network traffic, so a done() that watches stop notices it soon
        // even on a silent connection.
        if (mosquitto_loop(mosq, 100, 1) != MOSQ_ERR_SUCCESS) return false;
    }
    return true;
}

}  // namespace

BrokerSurvey::BrokerSurvey(const MqttSettings& settings, const Log& log) : settings_(settings), log_(log)
{
    mosquitto_lib_init();
}

BrokerSurvey::~BrokerSurvey()
{
    if (mosq_) mosquitto_destroy(mosq_);
    mosquitto_lib_cleanup();
}

void BrokerSurvey::onConnect(mosquitto*, void* self, int rc)
{
    auto* s = static_cast<BrokerSurvey*>(self);
    if (rc != 0) {
        // Kept for attempt, which tells a refusal from plain silence by whether this text is
        // empty.
        s->refusal_ = mosquitto_reason_string(rc);
        s->step_ = Step::Failed;
        return;
    }
    s->step_ = Step::Subscribing;
}

void BrokerSurvey::onSubscribe(mosquitto*, void* self, int mid, int, const int*)
{
    auto* s = static_cast<BrokerSurvey*>(self);
    // The acknowledgement of the first, multiple subscription has another mid and is ignored.
    if (mid == s->lastMid_) s->step_ = Step::Done;
}

void BrokerSurvey::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* s = static_cast<BrokerSurvey*>(self);
    // A message published while the survey listens arrives without the retain flag, so only what
    // the broker had stored is kept.
    if (!message->topic || !message->retain || message->payloadlen <= 0) return;
    s->retained_[message->topic] =
        std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
}

void BrokerSurvey::onPublish(mosquitto*, void* self, int mid) { static_cast<BrokerSurvey*>(self)->unacknowledged_.erase(mid); }

bool BrokerSurvey::attempt(const std::vector<std::string>& filters, const std::atomic<bool>& stop)
{
    step_ = Step::Connecting;
    refusal_.clear();
    // A retry starts from nothing, or topics cleared since a broken attempt would still be
    // reported.
    retained_.clear();
    const std::string where = settings_.host + ":" + std::to_string(settings_.port);
    int rc = mosquitto_connect(mosq_, settings_.host.c_str(), settings_.port, settings_.keepaliveS);
    const auto failed = [&](const std::string& why) {
        // Every failure path draws its pause here, and a wait above zero is what marks the attempt
        // as failed further down.
        const auto wait = backoff_.next();
        log_("broker " + where + ": cannot connect: " + why + "; next try in " + std::to_string(wait.count() / 1000) + " s");
        mosquitto_disconnect(mosq_);
        return wait;
    };
    std::chrono::milliseconds wait{};
    if (rc != MOSQ_ERR_SUCCESS) {
        wait = failed(rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    } else if (!loopUntil(mosq_, [&] { return step_ != Step::Connecting || stop; }) || step_ == Step::Failed) {
        wait = failed(!refusal_.empty() ? "refused: " + refusal_ : "no answer");
    } else if (!stop) {
        // Retained messages come with (or after) their subscription's
        // acknowledgement; all of them are in before the acknowledgement
        // of a second subscription.
        std::vector<char*> subs;
        for (const std::string& f : filters) subs.push_back(const_cast<char*>(f.c_str()));
        rc = mosquitto_subscribe_multiple(mosq_, nullptr, static_cast<int>(subs.size()), subs.data(), 0, 0, nullptr);
        // Repeats the first filter, so filters must not be empty. Its retained messages may come a
        // second time, and the map simply overwrites them.
        if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_subscribe(mosq_, &lastMid_, filters.front().c_str(), 0);
        if (rc != MOSQ_ERR_SUCCESS || !loopUntil(mosq_, [&] { return step_ == Step::Done || stop; }))
            wait = failed("no answer to a subscription");
    }
    // A stop wins even over a finished read, and it leaves the back-off as it was.
    if (stop) return false;
    if (wait.count() > 0) {
        pauseUntil_ = wait;
        return false;
    }
    backoff_.reset();
    return true;
}

bool BrokerSurvey::read(const std::vector<std::string>& filters, const std::atomic<bool>& stop, int wakeFd,
                        std::string& error)
{
    if (!mosq_) {
        // Its own client ID: the bridge's could end a live bridge's session.
        const std::string id = settings_.clientId + "-survey-" + std::to_string(::getpid());
        // The this pointer comes back as self in each callback, so the object must stay at its
        // address while the client exists.
        mosq_ = mosquitto_new(id.c_str(), true, this);
        if (!mosq_) {
            error = "cannot make the MQTT client: " + std::string(mosquitto_strerror(MOSQ_ERR_ERRNO));
            return false;
        }
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        if (const int rc = applyLoginAndTls(mosq_, settings_); rc != MOSQ_ERR_SUCCESS) {
            error = "MQTT settings refused: " + std::string(mosquitto_strerror(rc));
            return false;
        }
        mosquitto_connect_callback_set(mosq_, &BrokerSurvey::onConnect);
        mosquitto_subscribe_callback_set(mosq_, &BrokerSurvey::onSubscribe);
        mosquitto_message_callback_set(mosq_, &BrokerSurvey::onMessage);
        mosquitto_publish_callback_set(mosq_, &BrokerSurvey::onPublish);
    }
    while (!stop) {
        if (attempt(filters, stop)) return true;
        if (!stop && !pauseUnlessStopped(pauseUntil_, stop, wakeFd)) break;
    }
    return false;
}

bool BrokerSurvey::clear(const std::vector<std::string>& topics)
{
    for (const std::string& topic : topics) {
        int mid = 0;
        // A null payload with the retain flag makes the broker drop the stored message. At QoS 1
        // onPublish waits for the broker's acknowledgement, which is read in loopUntil, after the
        // mid is in the set.
        if (mosquitto_publish(mosq_, &mid, topic.c_str(), 0, nullptr, 1, true) != MOSQ_ERR_SUCCESS) return false;
        unacknowledged_.insert(mid);
    }
    return loopUntil(mosq_, [&] { return unacknowledged_.empty(); });
}

void BrokerSurvey::close()
{
    mosquitto_disconnect(mosq_);
    // The condition is never true: the wait ends when mosquitto_loop reports the closed
    // connection, or after kLongestStep.
    loopUntil(mosq_, [] { return false; });  // until the broker closes the connection
}

}  // namespace kestrova::bridge
