/*
 * Gives a libmosquitto handle its configured login and TLS, and waits out a given time unless a
 * stop cuts the wait short.
 */
#include "tools/kestrova-bridge/mosquitto_setup.h"

#include <mosquitto.h>

#include <poll.h>

namespace kestrova::bridge {

int applyLoginAndTls(mosquitto* mosq, const MqttSettings& settings)
{
    int rc = MOSQ_ERR_SUCCESS;
    // An empty password goes in as a null pointer, so only the user name is set; a failure here
    // skips the TLS step and is returned.
    if (!settings.username.empty())
        rc = mosquitto_username_pw_set(mosq, settings.username.c_str(),
                                       settings.password.empty() ? nullptr : settings.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && settings.tls()) {
        const auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
        rc = mosquitto_tls_set(mosq, settings.caFile.c_str(), nullptr, orNull(settings.certFile),
                               orNull(settings.keyFile), nullptr);
    }
    return rc;
}

bool pauseUnlessStopped(std::chrono::milliseconds wait, const std::atomic<bool>& stop, int wakeFd)
{
    // A fixed deadline: a poll woken early, by a signal say, is followed by the remainder only.
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!stop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        pollfd fd{wakeFd, POLLIN, 0};
        ::poll(&fd, wakeFd >= 0 ? 1 : 0, static_cast<int>(left.count()));
    }
    return false;
}

}  // namespace kestrova::bridge
