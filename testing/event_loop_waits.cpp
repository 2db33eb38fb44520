/*
 * Turns Qt's event loop for a bounded time or until a condition holds, and measures the longest
 * stretch between turns by a timer that restarts a clock.
 */
#include "testing/event_loop_waits.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>

namespace kestrova::testing {

bool waitUntil(const std::function<bool()>& done, int timeoutMs, Look look)
{
    if (done()) return true;
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Wakes the loop every millisecond, or once at the deadline.
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    if (look == Look::EveryMillisecond) {
        wake.start(1);
    } else {
        wake.setSingleShot(true);
        wake.start(timeoutMs);
    }
    while (!done()) {
        if (deadline.hasExpired()) return done();
        // Blocks until an event comes; the wake timer guarantees one, so the deadline is looked at
        // even when nothing else happens.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

EventLoopWatch::EventLoopWatch()
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { maxGapMs_ = std::max(maxGapMs_, clock_.restart()); });
    clock_.start();
    timer_.start(5);
}

// Counts the gap still open: 12 recorded and 40 running gives 40.
qint64 EventLoopWatch::maxGapMs() const { return std::max(maxGapMs_, clock_.elapsed()); }

}  // namespace kestrova::testing
