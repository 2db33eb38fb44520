#include "log_growth.h"

#include "clock.h"
#include "stats.h"
#include "testing/console_rig.h"
#include "ui/log_menu.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace kestrova::bench {

namespace {

long rssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// CPU time of this thread: unlike the wall clock, not stretched by other
// processes taking turns on a busy machine.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace

int runLogGrowth(const LogGrowthOptions& o)
{
    if (o.lines < 2 * o.sample) {
        std::fprintf(stderr, "log: --lines must be at least twice --sample\n");
        return 1;
    }
    testing::QtConsole console{std::string()};  // the machine's own serial ports
    console.form.show();
    if (o.accessibility) QAccessible::setActive(true);
    testing::runFor(500);

    // What a session logs: a request, then its reply, over and over; or
    // replies that all differ.
    const std::string session[] = {"68 01 A7 01 00 A7 16", "68 01 00 02 F6 FA 0F 16"};
    auto kind = [&](int i) {
        return !o.distinct && i % 2 == 0 ? protocol::LogKind::Sent : protocol::LogKind::Reply;
    };
    auto line = [&](int i) {
        if (!o.distinct) return session[i % 2];
        char text[32];
        std::snprintf(text, sizeof text, "68 01 00 02 %02X %02X 0F 16", (i >> 8) & 0xFF, i & 0xFF);
        return std::string(text);
    };
    // The bench's own samples are in memory before the count starts: they are
    // not the log's growth.
    std::vector<double> each(static_cast<std::size_t>(o.lines));
    std::vector<double> eachCpu(static_cast<std::size_t>(o.lines));
    const long rssBefore = rssKb();
    const std::size_t heapBefore = mallinfo2().uordblks;
    const double start = nowMs();
    for (int i = 0; i < o.lines; ++i) {
        const std::string text = line(i);
        const double t = nowMs();
        const double c = threadCpuMs();
        console.form.addLogLine(text, kind(i));
        QCoreApplication::processEvents();
        eachCpu[static_cast<std::size_t>(i)] = threadCpuMs() - c;
        each[static_cast<std::size_t>(i)] = nowMs() - t;
    }
    const double totalMs = nowMs() - start;
    testing::runFor(200);
    const long rssAfter = rssKb();
    const std::size_t heapAfter = mallinfo2().uordblks;
    malloc_trim(0);  // what the allocator holds but does not use is no growth of the log
    const long rssTrimmed = rssKb();

    // The whole log saved as the menu's "Save log as…" saves it.
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("log.log"));
    const double saveStart = nowMs();
    const bool savedOk = console.form.ListBox1Menu->saveTo(saved);
    const double saveMs = nowMs() - saveStart;

    const std::vector<double> first(each.begin(), each.begin() + o.sample);
    const std::vector<double> last(each.end() - o.sample, each.end());
    report("lines", o.lines, 0);
    report("texts", o.distinct ? "distinct" : "session");
    report("accessibility", o.accessibility ? "on" : "off");
    // Without a platform bridge (offscreen, or no accessibility bus) Qt stays
    // inactive whatever was asked, and nothing is announced.
    report("accessibility_active", QAccessible::isActive() ? "yes" : "no");
    report("total_s", totalMs / 1000.0, 2);
    report("first_ms", sum(first), 1);
    report("last_ms", sum(last), 1);
    report("last_over_first", sum(last) / sum(first), 2);
    const std::vector<double> firstCpu(eachCpu.begin(), eachCpu.begin() + o.sample);
    const std::vector<double> lastCpu(eachCpu.end() - o.sample, eachCpu.end());
    report("first_cpu_ms", sum(firstCpu), 1);
    report("last_cpu_ms", sum(lastCpu), 1);
    report("last_over_first_cpu", sum(lastCpu) / sum(firstCpu), 2);
    // Medians: a burst of other work on the machine moves a sum, hardly a median.
    report("last_over_first_median", quantile(last, 0.5) / quantile(first, 0.5), 2);
    report("last_over_first_cpu_median", quantile(lastCpu, 0.5) / quantile(firstCpu, 0.5), 2);
    report("each_p50_us", quantile(each, 0.5) * 1000.0, 1);
    report("each_p99_us", quantile(each, 0.99) * 1000.0, 1);
    report("rss_before_kb", static_cast<double>(rssBefore), 0);
    report("rss_after_kb", static_cast<double>(rssAfter), 0);
    report("rss_bytes_per_line", static_cast<double>(rssAfter - rssBefore) * 1024.0 / o.lines, 1);
    // Bytes the allocator handed out and not yet got back: the log's lines
    // without the allocator's own rounding and free space.
    report("heap_bytes_per_line", (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / o.lines, 1);
    report("rss_trimmed_bytes_per_line", static_cast<double>(rssTrimmed - rssBefore) * 1024.0 / o.lines, 1);
    report("save_ms", saveMs, 1);
    report("saved_bytes", static_cast<double>(QFileInfo(saved).size()), 0);
    return savedOk ? 0 : 1;
}

}  // namespace kestrova::bench
