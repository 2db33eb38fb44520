#pragma once
// The services the console takes from its host: repeating timers, the message
// pump, modal message boxes, the beep and the application title. Protocol and
// link code see only this interface, so they run on Qt in the program and on a
// virtual clock in the tests.
#include <functional>
#include <memory>
#include <string>

namespace kestrova::platform {

// A bare repeating timer. start() (re)starts the count so the first tick comes
// one full interval later; stop() cancels any pending tick.
class TimerEngine {
public:
    virtual ~TimerEngine() = default;
    virtual void start(int intervalMs) = 0;
    virtual void stop() = 0;
};

enum class MessageIcon { None, Error };

class Platform {
public:
    virtual ~Platform() = default;

    // The engine calls onTick on the UI thread, one tick at a time.
    virtual std::unique_ptr<TimerEngine> createTimerEngine(std::function<void()> onTick) = 0;

    // Runs every event that is waiting, then returns.
    virtual void processMessages() = 0;

    // Modal box with the application title as caption and one OK button.
    // Runs a nested event loop and returns when the operator has closed it.
    virtual void showMessage(const std::string& text, MessageIcon icon) = 0;

    // The system's default beep.
    virtual void beep() = 0;

    virtual std::string applicationTitle() const = 0;

    // The standard exception display: runs a handler; an exception that
    // escapes it ends the handler and is shown in an error box.
    void guarded(const std::function<void()>& handler);
};

}  // namespace kestrova::platform
