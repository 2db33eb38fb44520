#pragma once
// TTimer: the window's timer with the rule the protocol relies on. Setting
// Enabled or Interval to the value it already holds changes nothing; changing
// either stops the count and, when the timer is then enabled with a non-zero
// interval, starts it afresh so the first tick comes one full interval later.
#include "platform/platform.h"

#include <functional>
#include <memory>

namespace kestrova::platform {

class TTimer {
public:
    explicit TTimer(Platform& platform);
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    bool Enabled() const { return enabled_; }
    void setEnabled(bool enabled);

    int Interval() const { return interval_; }
    void setInterval(int intervalMs);

    // Called on every tick while enabled.
    std::function<void()> OnTimer;

private:
    void restart();

    std::unique_ptr<TimerEngine> engine_;
    bool enabled_ = false;
    int interval_ = 1000;
};

}  // namespace kestrova::platform
