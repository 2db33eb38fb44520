#pragma once
// Waiting on Qt's event loop in real time, for tests and benchmarks that run
// real links: until a condition holds, for a span of time, and a watch on how
// long the loop went without a turn. Timer logic is tested on SimPlatform's
// virtual clock instead; these are for real I/O.
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace kestrova::testing {

// How often a wait looks at its condition.
enum class Look {
    // After every event and at least every millisecond, so a condition that no
    // Qt event announces (bytes queued at a pseudo-terminal) is seen at once.
    EveryMillisecond,
    // Only after events (and at the deadline): the loop sleeps in between, as
    // it would without the wait, which a measurement of the loop needs.
    AfterEventsOnly,
};

// Runs the event loop until done() holds or timeoutMs pass; true when it holds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000, Look look = Look::EveryMillisecond);

// Turns the event loop for ms of real time.
void runFor(int ms);

// Watches the event loop turn: the longest real-time gap between the ticks of
// a 5 ms timer while it runs.
class EventLoopWatch {
public:
    EventLoopWatch();
    qint64 maxGapMs() const;

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 maxGapMs_ = 0;
};

}  // namespace kestrova::testing
