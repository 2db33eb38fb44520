#pragma once
// A platform for tests: a virtual clock and an event queue. Nothing here waits
// on the wall clock. advance() moves the clock and fires due ticks in time
// order (ties in the order the timers were started); a modal box records its
// text and runs a nested loop through onMessageBox, closing when that returns.
#include "platform/platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::testing {

// The doubles stand in for the host's services and speak their types.
using namespace platform;

class SimPlatform : public Platform {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        std::int64_t shownAt;
    };

    SimPlatform();
    ~SimPlatform() override;

    std::unique_ptr<TimerEngine> createTimerEngine(std::function<void()> onTick) override;
    void processMessages() override;
    void showMessage(const std::string& text, MessageIcon icon) override;
    void beep() override { ++beeps; }
    std::string applicationTitle() const override { return title; }

    // Virtual time in milliseconds since construction.
    std::int64_t now() const { return now_; }

    // Moves the clock by ms, handling every posted event and every tick that
    // falls due on the way, in time order.
    void advance(std::int64_t ms);

    // Queues an event for the next pass of the message loop (a click, a socket
    // notification ...).
    void post(std::function<void()> event);

    // Runs while a modal box is open, as its nested loop; the box closes when
    // it returns. Unset: the box runs the waiting events and closes.
    std::function<void(const Message&)> onMessageBox;

    // Called as each call of processMessages begins (not for the loop that
    // advance() runs, nor a box's nested loop).
    std::function<void()> onProcessMessages;

    std::vector<Message> messages;  // every box shown, in order
    int openBoxes = 0;              // boxes open right now (nesting depth)
    int beeps = 0;
    std::string title = "Kestrova";

    // Time of the next due tick, or -1 when no timer runs.
    std::int64_t nextTickAt() const;

private:
    class Engine;
    friend class Engine;

    bool runOneDue(std::int64_t limit);
    void runPosted();

    std::int64_t now_ = 0;
    std::uint64_t startSequence_ = 0;
    std::deque<std::function<void()>> posted_;
    std::vector<Engine*> engines_;
};

}  // namespace kestrova::testing
