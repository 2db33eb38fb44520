/*
 * Measures what the shown console window costs while nothing happens. runIdle brings up the chosen
 * link, lets start-up work settle, then takes the process's resource counters and the clock on
 * both sides of a quiet stretch of event loop. The reported figures are differences between the
 * two readings, scaled by the time that really passed.
 */
#include "idle.h"

#include "clock.h"
#include "stats.h"
#include "testing/board_sim_process.h"
#include "testing/console_rig.h"

#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace kestrova::bench {

namespace {

// Totals since the process started, so only the difference between two readings means anything.
struct Usage {
    double cpuMs = 0;
    long wakeups = 0;  // voluntary context switches: each is a sleep ended by an event
};

Usage usageNow()
{
    rusage u{};
    // RUSAGE_SELF covers all threads of this process but not its children, so board-sim's own CPU
    // time stays out of the figures.
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds to milliseconds: 1 s and 250000 us give 1250.
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    return {ms(u.ru_utime) + ms(u.ru_stime), u.ru_nvcsw};
}

const char* name(IdleState s)
{
    switch (s) {
    case IdleState::NoLink: return "none";
    case IdleState::SerialOpen: return "serial";
    case IdleState::TcpConnected: return "tcp";
    }
    return "?";
}

}  // namespace

int runIdle(const IdleOptions& o)
{
    QTemporaryDir devices;
    testing::BoardSimProcess sim;
    // Without a link no simulator is started, and the console is measured alone.
    if (o.state != IdleState::NoLink) {
        const QStringList args = o.state == IdleState::SerialOpen
            ? QStringList{QStringLiteral("--link"), devices.filePath(QStringLiteral("ttyUSB0"))}
            : QStringList{QStringLiteral("--port"), QStringLiteral("0")};
        if (!sim.start(args, testing::BoardSimProcess::Input::None, o.boardSim)) {
            std::fprintf(stderr, "idle: %s\n", qPrintable(sim.error()));
            return 1;
        }
    }

    testing::QtConsole console(o.state == IdleState::SerialOpen ? devices.path().toStdString() : std::string());
    console.form.show();
    testing::runFor(300);
    if (o.state == IdleState::SerialOpen) console.openCom5();
    if (o.state == IdleState::SerialOpen && !console.serialOpen()) {
        std::fprintf(stderr, "idle: the serial port did not open\n");
        return 1;
    }
    if (o.state == IdleState::TcpConnected && !console.connectAndWait(sim.port(), 5000)) {
        std::fprintf(stderr, "idle: no TCP connection to board-sim\n");
        return 1;
    }
    // Keeps the work of showing the window and opening the link out of the measured span.
    testing::runFor(o.settleMs);

    const Usage before = usageNow();
    const double start = nowMs();
    testing::runFor(static_cast<int>(o.seconds * 1000));
    // The measured span is used instead of the requested one, since the event loop may return
    // late. Over 30000 ms, 60 ms of CPU time is 0.2 percent and 300 wake-ups are 10 per second.
    const double spanMs = nowMs() - start;
    const Usage after = usageNow();

    const double cpu = after.cpuMs - before.cpuMs;
    report("state", name(o.state));
    report("seconds", spanMs / 1000.0, 2);
    report("cpu_ms", cpu, 1);
    report("cpu_percent", 100.0 * cpu / spanMs, 4);
    report("wakeups_per_s", static_cast<double>(after.wakeups - before.wakeups) * 1000.0 / spanMs, 1);
    return 0;
}

}  // namespace kestrova::bench
