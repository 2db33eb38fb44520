// board-sim: a simulated relay board for trying the console without hardware.
#include "tools/board-sim/command_line.h"
#include "tools/board-sim/event_loop.h"
#include "tools/board-sim/help_text.h"
#include "tools/board-sim/line_reader.h"
#include "tools/board-sim/pty_link.h"
#include "tools/board-sim/sim_log.h"
#include "tools/board-sim/simulator.h"
#include "tools/board-sim/stdin_commands.h"
#include "tools/board-sim/tcp_server.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

using namespace kestrova::boardsim;

namespace {

// Carries a stop signal into the loop: onSignal writes to end 1 and the loop watches end 0. It is
// global because a handler receives nothing but the signal number.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // write may be called from a signal handler, which most library functions may not. If the pipe
    // is full the result does not matter, since an unread byte already wakes the loop.
    [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

// A closed standard descriptor would be handed to the next socket, which
// would then receive the log or be read as commands.
void keepStandardDescriptorsTaken()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            // open returns the lowest free number, so going upwards from 0 it normally fills the
            // gap itself; dup2 is for when it lands elsewhere.
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                ::close(null);
            }
        }
    }
}

bool catchStopSignals(EventLoop& loop)
{
    // The pipe must exist before the handlers are installed, or an early signal would write to
    // descriptor -1.
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) < 0) return false;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    // A signal that comes before run() is not lost: its byte stays in the pipe and the first poll
    // finds it.
    loop.watch(signalPipe[0], POLLIN, [&loop](short) { loop.quit(); });
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    keepStandardDescriptorsTaken();
    std::signal(SIGPIPE, SIG_IGN);

    const ParsedCommandLine parsed = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "board-sim: %s\nTry board-sim --help.\n", parsed.error.c_str());
        return 2;
    }
    const SimOptions& options = parsed.options;
    if (options.help) {
        const std::string_view text = helpText();
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }

    // Declared before the objects that refer to it and so destroyed after them; the destructors of
    // PtyLink and LineReader still call unwatch on it.
    EventLoop loop;
    if (!catchStopSignals(loop)) {
        std::perror("board-sim: signal pipe");
        return 1;
    }
    SimLog log;
    Simulator simulator(loop, log, options);

    std::unique_ptr<TcpServer> tcp;
    if (options.tcp) {
        tcp = std::make_unique<TcpServer>(loop, simulator);
        if (const std::string error = tcp->listen(options.listenAddress, options.port); !error.empty()) {
            std::fprintf(stderr, "board-sim: %s\n", error.c_str());
            return 1;
        }
        log.plain("listening " + tcp->boundAddress());
    }
    std::unique_ptr<PtyLink> pty;
    if (options.pty) {
        pty = std::make_unique<PtyLink>(loop, simulator);
        const std::string error = pty->open(kBaudRates[options.board.baudIndex], options.linkPath);
        if (!error.empty()) {
            std::fprintf(stderr, "board-sim: %s\n", error.c_str());
            return 1;
        }
        simulator.setSerialLine(pty.get());
        log.plain("pty " + pty->slavePath());
        if (!options.linkPath.empty()) log.plain("link " + options.linkPath);
    }
    for (const Board& board : simulator.bus().boards()) log.plain("board " + describeState(board.state));
    log.plain("faults " + simulator.faults().describe());
    log.plain("ready");

    LineReader commands(loop, STDIN_FILENO, [&simulator](std::string_view line) { simulator.command(line); });
    // Waits until "ready" is printed, because start() reports the link as opened and begins taking
    // in its bytes.
    if (pty) pty->start();
    // The signal pipe stays watched, so the end of standard input alone does not end the loop.
    loop.run();
    log.event("stopped");
    return 0;
}
