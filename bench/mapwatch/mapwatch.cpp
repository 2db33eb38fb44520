// kestrova-mapwatch: starts a program on the X display and times it from the
// fork to the MapNotify of its first top-level window. The root window's
// SubstructureNotify is selected before the fork, so no map can be missed and
// nothing polls. Then, after a settling time, it reads the program's peak RSS
// (VmHWM) and, optionally, the CPU time it spends over an idle window, and
// ends it with SIGTERM (SIGKILL after two seconds).
//
//   kestrova-mapwatch [--settle-ms N] [--idle-s S] [--timeout-ms N] -- PROGRAM ARGS...
//
// Prints one line of key=value pairs:
//   startup_ms=312.4 cpu_to_map_ms=150.2 peak_rss_kb=48212 rss_kb=47100 title="Kestrova"
//   [idle_cpu_ms=20.3 idle_ticks_ms=20 idle_s=30.00]
#include <xcb/xcb.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kestrova-mapwatch: %s\n", what.c_str());
    std::exit(1);
}

struct Options {
    int settleMs = 1000;
    int timeoutMs = 20000;
    double idleSeconds = 0;
    std::vector<char*> command;  // null-terminated for execvp
};

Options parse(int argc, char** argv)
{
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--settle-ms") o.settleMs = std::atoi(value());
        else if (a == "--timeout-ms") o.timeoutMs = std::atoi(value());
        else if (a == "--idle-s") o.idleSeconds = std::atof(value());
        else fail("unknown option " + a);
    }
    for (; i < argc; ++i) o.command.push_back(argv[i]);
    if (o.command.empty()) fail("no program given (after --)");
    o.command.push_back(nullptr);
    return o;
}

// A /proc/<pid>/status field in kB, 0 when absent.
long statusKb(pid_t pid, const char* field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// utime + stime of the whole process (all threads), in milliseconds.
std::optional<double> cpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = all.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    // Fields after the name start at 3 (state); utime is 14, stime 15.
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; n <= 15 && rest >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// On-CPU time of the live threads, from the scheduler's nanosecond counters.
double threadsCpuMs(pid_t pid)
{
    double total = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            unsigned long long ns = 0;
            if (in >> ns) total += static_cast<double>(ns) / 1e6;
        }
        closedir(d);
    }
    return total;
}

std::string windowTitle(xcb_connection_t* c, xcb_window_t w)
{
    const auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                          &std::free);
    if (!reply) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

void endChild(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        usleep(10'000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) fail("cannot open the display");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so the selection is in force at the server before the fork.
    if (auto* err = xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(err);
        fail("cannot watch the root window");
    }

    const double started = nowMs();
    const pid_t pid = fork();
    if (pid < 0) fail(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        close(xcb_get_file_descriptor(c));
        execvp(o.command[0], o.command.data());
        std::fprintf(stderr, "kestrova-mapwatch: cannot run %s: %s\n", o.command[0], std::strerror(errno));
        _exit(127);
    }

    double mappedAt = -1;
    double cpuAtMap = 0;
    xcb_window_t mapped = XCB_NONE;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (mappedAt < 0) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const bool map = (ev->response_type & 0x7f) == XCB_MAP_NOTIFY;
            if (map && mappedAt < 0) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                // Menus and tooltips are override-redirect; the main window is not.
                if (!m->override_redirect && m->event == root) {
                    mappedAt = nowMs();
                    cpuAtMap = threadsCpuMs(pid);
                    mapped = m->window;
                }
            }
            std::free(ev);
        }
        if (mappedAt >= 0) break;
        if (xcb_connection_has_error(c)) fail("lost the display");
        if (waitpid(pid, nullptr, WNOHANG) == pid) fail("the program ended before mapping a window");
        const double left = started + o.timeoutMs - nowMs();
        if (left <= 0) {
            endChild(pid);
            fail("no window mapped within the time-out");
        }
        // Wake at least every 50 ms to notice a program that died.
        poll(&pfd, 1, static_cast<int>(std::min(left, 50.0)) + 1);
    }

    const std::string title = windowTitle(c, mapped);
    usleep(static_cast<useconds_t>(o.settleMs) * 1000);
    const long peak = statusKb(pid, "VmHWM");
    const long rss = statusKb(pid, "VmRSS");

    std::string idle;
    if (o.idleSeconds > 0) {
        // The scheduler's nanosecond counters of the threads; /proc/<pid>/stat
        // counts clock ticks, too coarse for a few milliseconds.
        const double before = threadsCpuMs(pid);
        const auto ticksBefore = cpuMs(pid);
        const double t0 = nowMs();
        usleep(static_cast<useconds_t>(o.idleSeconds * 1e6));
        const double after = threadsCpuMs(pid);
        const auto ticksAfter = cpuMs(pid);
        const double span = (nowMs() - t0) / 1000.0;
        char buf[128];
        std::snprintf(buf, sizeof buf, " idle_cpu_ms=%.1f idle_ticks_ms=%.0f idle_s=%.2f", after - before,
                      ticksBefore && ticksAfter ? *ticksAfter - *ticksBefore : -1.0, span);
        idle = buf;
    }

    endChild(pid);
    xcb_disconnect(c);

    std::string quoted;
    for (char ch : title) quoted += (ch == '"' || ch == '\\') ? '_' : ch;
    std::printf("startup_ms=%.1f cpu_to_map_ms=%.1f peak_rss_kb=%ld rss_kb=%ld title=\"%s\"%s\n", mappedAt - started, cpuAtMap, peak, rss,
                quoted.c_str(), idle.c_str());
    return 0;
}
