#pragma once
// What every libmosquitto connection of the bridge shares: the login and TLS
// as configured, and a wait that ends early when stop is set.
#include "tools/kestrova-bridge/config.h"

#include <atomic>
#include <chrono>

struct mosquitto;

namespace kestrova::bridge {

// The login and TLS of settings on mosq: a libmosquitto error code.
int applyLoginAndTls(mosquitto* mosq, const MqttSettings& settings);

// Waits wait, or less when stop is set (wakeFd, may be -1, is readable then).
// false when stopped.
bool pauseUnlessStopped(std::chrono::milliseconds wait, const std::atomic<bool>& stop, int wakeFd);

}  // namespace kestrova::bridge
