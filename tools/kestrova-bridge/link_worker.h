#pragma once
// One link's own thread: opens the link (again after a loss, with back-off),
// does the exchanges its SafetyEnvelope asks for one at a time, keeps the
// OFFs it owes on disk before the next frame leaves, and passes the news to
// the Bridge. Commands come in from the MQTT loop's thread. The rules on its
// boards' inputs run here, on every state read, broker or not.
#include "tools/kestrova-bridge/backoff.h"
#include "tools/kestrova-bridge/bridge.h"
#include "tools/board-client/link.h"
#include "tools/kestrova-bridge/input_rules.h"
#include "tools/kestrova-bridge/owed_offs.h"
#include "tools/kestrova-bridge/safety_envelope.h"
#include "tools/kestrova-bridge/log.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrova::bridge {

class LinkWorker {
public:
    // firstBoard: the index in the file of the link's first board; rules:
    // all of the file's (those on this link's boards are kept); owed: where
    // the owed OFFs are kept (none: not kept across runs).
    LinkWorker(const LinkSettings& settings, std::size_t firstBoard, const std::vector<RuleSettings>& rules,
               Bridge& bridge, const Log& log, std::optional<OwedOffFile> owed = std::nullopt);
    ~LinkWorker();
    LinkWorker(const LinkWorker&) = delete;
    LinkWorker& operator=(const LinkWorker&) = delete;

    void start();
    // Ends the thread after the exchange under way (at most timeout_ms).
    void stop();

    // request.board: the index within this link.
    Admission command(const SwitchRequest& request, Ticket ticket);

private:
    void run();
    std::unique_ptr<client::Link> open(std::string& error) const;
    // Waits until the time or stop(); false on stop.
    bool waitUntil(std::chrono::steady_clock::time_point until);
    void report(const std::vector<PollEvent>& events);
    void lose(const std::string& reason);
    // Under lock_: what the envelope has to say, taken for report().
    std::vector<PollEvent> takeEvents();
    void keepOwed();

    const LinkSettings settings_;
    const std::size_t firstBoard_;
    Bridge& bridge_;
    const Log& log_;

    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    const std::optional<OwedOffFile> owed_;
    SafetyEnvelope envelope_;  // under lock_
    InputRules rules_;  // this thread's only
    std::vector<std::string> lastPollError_;  // per board: logged once until it changes
    std::thread thread_;
};

}  // namespace kestrova::bridge
