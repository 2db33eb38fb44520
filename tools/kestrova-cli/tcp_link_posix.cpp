// The TCP client on POSIX sockets: non-blocking, waits through system.h.
#include "host_address.h"
#include "system.h"
#include "tcp_link.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::cli {

namespace {

// Owns one connected, non-blocking descriptor and closes it on destruction. Copying is deleted
// because two copies would close the same descriptor twice.
class TcpLink : public Link {
public:
    explicit TcpLink(int fd) : fd_(fd) {}
    ~TcpLink() override { ::close(fd_); }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    void discardInput() override
    {
        std::uint8_t buffer[4096];
        // Drains until nothing is waiting, the peer has closed or recv fails; which of these ended
        // it is not reported.
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

    bool send(std::span<const std::uint8_t> bytes, std::string& reason) override
    {
        std::size_t sent = 0;
        // Set once before the loop, so the five seconds cover all the bytes together, not each
        // partial send.
        const Deadline deadline = Clock::now() + std::chrono::seconds(5);
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE; otherwise SIGPIPE would
            // by default end the program.
            const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            // errno means something only after a negative return, so a return of 0 is kept apart
            // as e == 0.
            const int e = n < 0 ? errno : 0;
            if (e == EINTR) continue;
            const bool full = e == EAGAIN || e == EWOULDBLOCK;
            if (full && os::waitWritable(fd_, deadline) == os::WaitResult::Ready) continue;
            reason = full || e == 0 ? "the connection takes no more data" : os::errorText(e);
            // Some of the bytes may already have gone out by now; the caller is not told how many.
            return false;
        }
        return true;
    }

    Received receive(Deadline deadline) override
    {
        for (;;) {
            std::uint8_t buffer[4096];
            // The read comes before the wait, so bytes that have already arrived are returned even
            // when the deadline has passed.
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            // TCP keeps no message boundaries: this may be part of a reply or several run
            // together.
            if (n > 0) return {Received::Kind::Bytes, {buffer, buffer + n}, {}};
            if (n == 0) return {Received::Kind::Lost, {}, "the board closed the connection"};
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return {Received::Kind::Lost, {}, os::errorText(errno)};
            switch (os::waitReadable(fd_, deadline)) {
            // Leaves only the switch; the loop then reads again, and that recv tells data from a
            // hang-up.
            case os::WaitResult::Ready: break;
            case os::WaitResult::TimedOut: return {Received::Kind::TimedOut, {}, {}};
            case os::WaitResult::Interrupted: return {Received::Kind::Interrupted, {}, {}};
            }
        }
    }

private:
    int fd_;
};

}  // namespace

// Resolves the host, starts a non-blocking connect and waits for it until the deadline. On failure
// it returns null with the reason in error; on success the new TcpLink takes over the descriptor.
std::unique_ptr<Link> connectTcp(const TcpTarget& target, Deadline deadline, std::string& error)
{
    const std::string where = target.host + ":" + std::to_string(target.port);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Network order puts the high byte first: port 502 (0x01F6) is stored as 01 F6.
    peer.sin_port = htons(target.port);
    const auto address = resolveIPv4(target.host, error);
    if (!address) return nullptr;
    peer.sin_addr.s_addr = *address;

    // SOCK_NONBLOCK lets connect return at once, so the wait below can be timed and interrupted.
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "cannot connect to " + where + ": " + os::errorText(errno);
        return nullptr;
    }
    // Until a TcpLink owns fd, each failing path must close it here. The callers' errorText(errno)
    // is evaluated before the call, so close cannot overwrite errno first.
    const auto fail = [&](const std::string& why) {
        ::close(fd);
        error = "cannot connect to " + where + ": " + why;
        return nullptr;
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; other errors are final.
        if (errno != EINPROGRESS) return fail(os::errorText(errno));
        switch (os::waitWritable(fd, deadline)) {
        case os::WaitResult::Ready: break;
        case os::WaitResult::TimedOut: return fail("no answer in time");
        case os::WaitResult::Interrupted: return fail("interrupted");
        }
        // Writable only means the attempt has ended. SO_ERROR holds its outcome: 0 when connected,
        // else an error number such as ECONNREFUSED.
        int soError = 0;
        socklen_t size = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0) soError = errno;
        if (soError != 0) return fail(os::errorText(soError));
    }
    // Without TCP_NODELAY a small frame could be held back until earlier data is acknowledged. The
    // result is not checked, as the link also works without the option.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<TcpLink>(fd);
}

}  // namespace kestrova::cli
