/*
 * Passes the engine's ticks to OnTimer and restarts the count on a real change of either setting.
 */
#include "platform/timer.h"

namespace kestrova::platform {

TTimer::TTimer(Platform& platform)
    : engine_(platform.createTimerEngine([this] {
          // Drops a tick that arrives while disabled; calling an empty OnTimer would throw.
          if (enabled_ && OnTimer) OnTimer();
      }))
{
}

void TTimer::setEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    enabled_ = enabled;
    restart();
}

void TTimer::setInterval(int intervalMs)
{
    if (intervalMs == interval_) return;
    interval_ = intervalMs;
    restart();
}

void TTimer::restart()
{
    engine_->stop();
    if (enabled_ && interval_ > 0) engine_->start(interval_);
}

}  // namespace kestrova::platform
