// Each command is timed at its steps, through the window's own handlers
// (wrapped, not replaced):
//   click      Button7 clicked: the request is laid out, sent and logged
//   readable   the reply's bytes are readable at the serial device (serial only)
//   taken      the first chunk taken in: OnReceiveData (serial) / OnRead (TCP)
//   tick       the assembly timer fires
//   judged     the assembly timer's tick has judged the buffer: "Read ok!" set
//   painted    the status line repainted with it
// What the protocol mandates is the 100 ms assembly window and, on serial, the
// wait for the next 100 ms poll (readable → taken). The overhead is the rest.
#include "latency.h"

#include "clock.h"
#include "readable_watch.h"
#include "stats.h"
#include "testing/board_sim_process.h"
#include "testing/console_rig.h"

#include "ui/widgets/button.h"
#include "ui/widgets/label.h"
#include "protocol/receive_assembly.h"

#include <QEvent>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace kestrova::bench {

namespace {

const QString kReadOk = QStringLiteral("Read ok!");

// CPU time of this (the window's) thread.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Stamps the first paint of the status line that shows "Read ok!" after arm().
class PaintStamp : public QObject {
public:
    explicit PaintStamp(widgets::TLabel& label) : label_(label) { label_.installEventFilter(this); }
    void arm() { paintedAt = -1; }
    double paintedAt = -1;
    double paintedCpu = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && paintedAt < 0 && label_.text() == kReadOk) {
            paintedAt = nowMs();
            paintedCpu = threadCpuMs();
        }
        return false;
    }

private:
    widgets::TLabel& label_;
};

struct Sample {
    double cpuMs = 0;        // the window thread's CPU time from click to painted
    double clickMs = 0;      // click → click handler returned
    double toReadableMs = 0; // click → reply readable (serial)
    double phaseMs = 0;      // readable → taken (serial)
    double toTakenMs = 0;    // click → taken
    double windowMs = 0;     // taken → judged
    double tickMs = 0;       // taken → the assembly timer's tick begins
    double totalMs = 0;      // click → judged
    double paintedMs = 0;    // click → painted
    double clickCpuMs = 0;   // the window thread's CPU time in the click handler
    double takenCpuMs = 0;   // ... from the click to the reply taken in
    double judgedMs = 0;     // click → judged
};

}  // namespace

int runLatency(const LatencyOptions& o)
{
    QTemporaryDir devices;
    testing::BoardSimProcess sim;
    if (!sim.startOneLink(o.boardSim, o.serial, devices.path())) {
        std::fprintf(stderr, "latency: %s\n", qPrintable(sim.error()));
        return 1;
    }

    testing::QtConsole console(o.serial ? devices.path().toStdString() : std::string());
    console.form.show();
    testing::runFor(300);  // mapped and painted once

    std::unique_ptr<ReadableWatch> watch;
    if (o.serial) {
        console.openCom5();  // <dir>/ttyUSB0
        if (!console.serialOpen()) {
            std::fprintf(stderr, "latency: the serial port did not open\n");
            return 1;
        }
        watch = std::make_unique<ReadableWatch>(sim.link().toStdString());
        if (!watch->ok()) {
            std::fprintf(stderr, "latency: cannot watch %s\n", qPrintable(sim.link()));
            return 1;
        }
    } else if (!console.connectAndWait(sim.port(), 5000)) {
        std::fprintf(stderr, "latency: no TCP connection to board-sim\n");
        return 1;
    }

    // Stamps from the window's handlers, wrapped around the bound ones.
    double takenAt = -1;
    double takenCpu = 0;
    double tickAt = -1;
    double judgedAt = -1;
    if (o.serial) {
        auto bound = console.console.Comm1.OnReceiveData;
        console.console.Comm1.OnReceiveData = [&, bound](links::TComm& comm) {
            if (takenAt < 0) {
                takenAt = nowMs();
                takenCpu = threadCpuMs();
            }
            bound(comm);
        };
    } else {
        auto bound = console.console.ClientSocket1.OnRead;
        console.console.ClientSocket1.OnRead = [&, bound](platform::TClientSocket& socket) {
            if (takenAt < 0) {
                takenAt = nowMs();
                takenCpu = threadCpuMs();
            }
            bound(socket);
        };
    }
    auto tick = console.console.Protocol.Assembly.Timer2.OnTimer;
    console.console.Protocol.Assembly.Timer2.OnTimer = [&, tick] {
        if (judgedAt < 0) tickAt = nowMs();
        tick();
        if (judgedAt < 0 && console.status() == kReadOk) judgedAt = nowMs();
    };
    PaintStamp paint(*console.form.Label1);

    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(0, o.maxGapMs);
    std::vector<Sample> samples;
    int failures = 0;
    for (int i = 0; i < o.warmup + o.count; ++i) {
        testing::runFor(gap(random));
        takenAt = tickAt = judgedAt = -1;
        paint.arm();
        if (watch) watch->arm();

        const double clickedCpu = threadCpuMs();
        const double clicked = nowMs();
        console.form.Button7->click();
        const double sent = nowMs();
        const double sentCpu = threadCpuMs();
        const bool ok = testing::waitUntil([&] { return judgedAt >= 0 && paint.paintedAt >= 0; }, 2000,
                                           testing::Look::AfterEventsOnly);
        if (!ok || takenAt < 0) {
            ++failures;
            testing::runFor(600);  // let a time-out pass before the next command
            continue;
        }
        if (i < o.warmup) continue;

        Sample s;
        s.cpuMs = paint.paintedCpu - clickedCpu;
        s.clickMs = sent - clicked;
        s.toTakenMs = takenAt - clicked;
        s.windowMs = judgedAt - takenAt;
        s.tickMs = tickAt - takenAt;
        s.totalMs = judgedAt - clicked;
        s.paintedMs = paint.paintedAt - clicked;
        s.clickCpuMs = sentCpu - clickedCpu;
        s.takenCpuMs = takenCpu - clickedCpu;
        s.judgedMs = judgedAt - clicked;
        if (watch && watch->readableAt() >= 0) {
            s.toReadableMs = watch->readableAt() - clicked;
            s.phaseMs = takenAt - watch->readableAt();
        }
        samples.push_back(s);
    }

    auto column = [&](double Sample::*field) {
        std::vector<double> v;
        for (const auto& s : samples) v.push_back(s.*field);
        return v;
    };
    // Beyond the assembly window and, on serial, the wait for the poll.
    std::vector<double> overhead;
    std::vector<double> overheadJudged;
    std::vector<double> overheadWithoutBoard;
    for (const auto& s : samples) {
        const double mandated = protocol::kAssemblyWindowMs + (o.serial ? s.phaseMs : 0.0);
        overhead.push_back(s.paintedMs - mandated);
        overheadJudged.push_back(s.totalMs - mandated);
        // On serial, the simulated board's turnaround: from the click handler's
        // return (the request written) to the reply readable, never below 0.
        const double board = o.serial ? std::max(0.0, s.toReadableMs - s.clickMs) : 0.0;
        overheadWithoutBoard.push_back(s.paintedMs - mandated - board);
    }

    if (o.worst > 0) {
        // The commands with the largest overhead, step by step (ms from the click; cpu: the window thread's).
        std::vector<std::size_t> order(samples.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](auto a, auto b) { return overhead[a] > overhead[b]; });
        for (std::size_t k = 0; k < order.size() && k < static_cast<std::size_t>(o.worst); ++k) {
            const Sample& s = samples[order[k]];
            std::printf("worst_%zu=\"overhead %.2f; click %.2f (cpu %.2f); readable %.2f; taken %.2f (cpu %.2f); "
                        "tick %.2f; judged %.2f; painted %.2f (cpu %.2f)\"\n",
                        k + 1, overhead[order[k]], s.clickMs, s.clickCpuMs, s.toReadableMs, s.toTakenMs,
                        s.takenCpuMs, s.toTakenMs + s.tickMs, s.judgedMs, s.paintedMs, s.cpuMs);
        }
        std::fflush(stdout);
    }
    report("link", o.serial ? "serial" : "tcp");
    report("commands", samples.size(), 0);
    report("failures", failures, 0);
    reportQuantiles("latency", column(&Sample::paintedMs));
    reportQuantiles("judged", column(&Sample::totalMs));
    reportQuantiles("overhead", overhead);
    reportQuantiles("overhead_judged", overheadJudged);
    if (o.serial) reportQuantiles("overhead_without_board", overheadWithoutBoard);
    // The window thread's own work per command; the rest of the overhead is waiting.
    reportQuantiles("console_cpu", column(&Sample::cpuMs));
    reportQuantiles("click", column(&Sample::clickMs));
    reportQuantiles("to_taken", column(&Sample::toTakenMs));
    reportQuantiles("window", column(&Sample::windowMs));
    reportQuantiles("tick", column(&Sample::tickMs));
    if (o.serial) {
        reportQuantiles("to_readable", column(&Sample::toReadableMs));
        reportQuantiles("poll_phase", column(&Sample::phaseMs));
    }
    return failures == 0 ? 0 : 2;
}

}  // namespace kestrova::bench
