/*
 * Times Read State commands against a child board-sim using plain POSIX calls. runBareExchange
 * starts the simulator, gets one non-blocking descriptor from openSerial or connectLoopback, then
 * loops: pause, send, poll for the reply, and let readUntil drain it until the assembly window
 * ends. Each time is taken from nowMs(), so the stamps can be subtracted from one another. Samples
 * gather in two parallel vectors and are summarized only after the loop, so reporting never falls
 * inside a timed step.
 */
#include "bare_exchange.h"

#include "clock.h"
#include "stats.h"
#include "testing/board_sim_process.h"

#include "protocol/command_codes.h"
#include "protocol/frame_codec.h"
#include "protocol/receive_assembly.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace kestrova::bench {

namespace {

int openSerial(const std::string& path)
{
    // O_NOCTTY keeps the device from becoming this process's controlling terminal. O_NONBLOCK lets
    // the open return without waiting for a carrier, and later keeps read() from blocking.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    // CLOCAL ignores the modem control lines, which a pseudo-terminal does not drive; CREAD
    // enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

int connectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Nagle's algorithm is turned off so a small request leaves at once. Non-blocking mode is set
    // only now, so the connect() above has already finished or failed.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Waits for bytes until the deadline (nowMs clock); reads what came. The time
// they first became readable, or a negative value when none came.
double readUntil(int fd, double deadline)
{
    double firstAt = -1;
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        // Recomputed on each pass, so later chunks do not extend the window: with 40 ms of 100
        // gone, the next poll waits about 60 ms.
        const double left = deadline - nowMs();
        if (left <= 0) return firstAt;
        pollfd pfd{fd, POLLIN, 0};
        // Millisecond time-outs round up, so the window is never cut short.
        if (::poll(&pfd, 1, static_cast<int>(left + 0.999)) <= 0) continue;
        // Stamped before the read, so copying the bytes is not counted.
        const double at = nowMs();
        if (::read(fd, buffer.data(), buffer.size()) > 0 && firstAt < 0) firstAt = at;
    }
}

}  // namespace

int runBareExchange(const ExchangeOptions& o)
{
    // Declared before sim, so it is destroyed after it: the directory still exists while the
    // simulator object is torn down.
    QTemporaryDir devices;
    testing::BoardSimProcess sim;
    if (!sim.startOneLink(o.boardSim, o.serial, devices.path())) {
        std::fprintf(stderr, "bare: %s\n", qPrintable(sim.error()));
        return 1;
    }
    const int fd = o.serial ? openSerial(sim.link().toStdString()) : connectLoopback(sim.port());
    if (fd < 0) {
        std::fprintf(stderr, "bare: cannot open the link to board-sim\n");
        return 1;
    }

    const std::uint8_t data = 0;
    const std::vector<std::uint8_t> request =
        protocol::buildFrame(1, protocol::cmdReadState, std::span<const std::uint8_t>(&data, 1));
    // The fixed seed gives the same sequence of pauses on each run, which keeps runs comparable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(0, o.maxGapMs);
    std::vector<double> overhead;
    std::vector<double> turnaround;
    int failures = 0;
    for (int i = 0; i < o.warmup + o.count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        const double sentAt = nowMs();
        if (o.serial) {
            for (std::uint8_t byte : request) (void)!::write(fd, &byte, 1);
        } else {
            (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        }
        pollfd pfd{fd, POLLIN, 0};
        // A time-out or a poll error counts as a failure and adds no sample, so both vectors stay
        // the same length. Failures during warm-up count too.
        if (::poll(&pfd, 1, 2000) <= 0) {
            ++failures;
            continue;
        }
        const double readableAt = nowMs();
        // The assembly window: from the first bytes taken in, any later ones join them.
        readUntil(fd, readableAt + protocol::kAssemblyWindowMs);
        const double doneAt = nowMs();
        if (i < o.warmup) continue;
        // The window starts when the reply is readable, so the turnaround is part of the overhead.
        // Sent at 0, readable at 3 and done at 103.2 with a 100 ms window gives an overhead of 3.2
        // and a turnaround of 3.
        overhead.push_back(doneAt - sentAt - protocol::kAssemblyWindowMs);
        turnaround.push_back(readableAt - sentAt);
    }
    ::close(fd);

    report("link", o.serial ? "serial" : "tcp");
    report("commands", overhead.size(), 0);
    report("failures", failures, 0);
    reportQuantiles("bare_overhead", overhead);
    reportQuantiles("bare_turnaround", turnaround);
    return failures == 0 ? 0 : 2;
}

}  // namespace kestrova::bench
