// The TCP client, the same on every system: a non-blocking socket
// (platform/socket/socket_calls.h) whose waits go through system.h, so Ctrl+C ends them.
#include "tools/board-client/tcp_link.h"

#include "tools/board-client/host_address.h"
#include "tools/board-client/system.h"

#include "platform/socket/socket_calls.h"

namespace kestrova::client {

namespace {

namespace sockets = platform::sockets;
using sockets::Socket;

// Owns the socket from construction on and closes it in the destructor. Copying is deleted because
// two copies would close the same socket twice.
class TcpLink : public Link {
public:
    explicit TcpLink(Socket socket) : socket_(socket) {}
    ~TcpLink() override { sockets::close(socket_); }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    void discardInput() override
    {
        // The bytes are thrown away. Zero (connection closed) and a negative result (nothing
        // waiting, or an error) both end the loop, and neither is reported to the caller.
        std::uint8_t buffer[4096];
        int error = 0;
        while (sockets::receive(socket_, buffer, sizeof buffer, error) > 0) {
        }
    }

    bool send(std::span<const std::uint8_t> bytes, std::string& reason) override
    {
        std::size_t sent = 0;
        // Set once before the loop, so the five seconds cover the whole buffer and a partial send
        // does not extend them.
        const Deadline deadline = Clock::now() + std::chrono::seconds(5);
        while (sent < bytes.size()) {
            int error = 0;
            const std::ptrdiff_t n = sockets::send(socket_, bytes.data() + sent, bytes.size() - sent, error);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && sockets::cutShort(error)) continue;
            // Only a send that would block is worth waiting for; other errors end the call with
            // their own text.
            const bool full = n < 0 && sockets::wouldBlock(error);
            if (full && os::waitWritable(socket_, deadline) == os::WaitResult::Ready) continue;
            // A result of 0 brings no error code to translate, so it shares the fixed text.
            reason = full || n == 0 ? "the connection takes no more data" : os::errorText(error);
            return false;
        }
        return true;
    }

    Received receive(Deadline deadline) override
    {
        // Reads first and waits only when nothing is there, so bytes that have already arrived are
        // returned even if the deadline has passed.
        for (;;) {
            std::uint8_t buffer[4096];
            int error = 0;
            const std::ptrdiff_t n = sockets::receive(socket_, buffer, sizeof buffer, error);
            if (n > 0) return {Received::Kind::Bytes, {buffer, buffer + n}, {}};
            if (n == 0) return {Received::Kind::Lost, {}, "the board closed the connection"};
            if (sockets::cutShort(error)) continue;
            if (!sockets::wouldBlock(error)) return {Received::Kind::Lost, {}, os::errorText(error)};
            switch (os::waitReadable(socket_, deadline)) {
            // Leaves only the switch; the loop then reads again, and that read also reports an
            // error behind the wake-up.
            case os::WaitResult::Ready: break;
            case os::WaitResult::TimedOut: return {Received::Kind::TimedOut, {}, {}};
            case os::WaitResult::Interrupted: return {Received::Kind::Interrupted, {}, {}};
            }
        }
    }

private:
    Socket socket_;
};

}  // namespace

std::unique_ptr<Link> connectTcp(const TcpTarget& target, Deadline deadline, std::string& error)
{
    const std::string where = target.host + ":" + std::to_string(target.port);
    // Comes before the name lookup, which on Windows needs Winsock running as well.
    if (const int code = sockets::startUp(); code != 0) {
        error = "cannot start Winsock: " + os::errorText(code);
        return nullptr;
    }
    const auto address = resolveIPv4(target.host, error);
    if (!address) return nullptr;

    int code = 0;
    const Socket socket = sockets::open(code);
    if (socket == sockets::kNoSocket) {
        error = "cannot connect to " + where + ": " + os::errorText(code);
        return nullptr;
    }
    // Until a TcpLink takes the socket over, this function has to close it, so each failure after
    // open() goes through here.
    const auto fail = [&](const std::string& why) {
        sockets::close(socket);
        error = "cannot connect to " + where + ": " + why;
        return nullptr;
    };
    if (code = sockets::connect(socket, *address, target.port); code != 0) {
        // A non-blocking connect usually reports that it is still under way; any other code is
        // final.
        if (!sockets::connectPending(code)) return fail(os::errorText(code));
        switch (os::waitWritable(socket, deadline)) {
        case os::WaitResult::Ready: break;
        case os::WaitResult::TimedOut: return fail("no answer in time");
        case os::WaitResult::Interrupted: return fail("interrupted");
        }
        // Writable only means the attempt has ended, not that it succeeded, so the outcome is
        // asked for separately.
        if (code = sockets::connectError(socket); code != 0) return fail(os::errorText(code));
    }
    sockets::sendAtOnce(socket);
    return std::make_unique<TcpLink>(socket);
}

}  // namespace kestrova::client
