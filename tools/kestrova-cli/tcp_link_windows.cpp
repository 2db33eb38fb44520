// The TCP client on Winsock: a non-blocking socket, waits through system.h
// (select, woken by Ctrl+C).
#include "host_address.h"
#include "system.h"
#include "tcp_link.h"
#include "winsock_start.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

namespace kestrova::cli {

namespace {

// Owns one connected socket and closes it on destruction; copying is deleted so that it is closed
// only once. The methods rely on connectTcp having made the socket non-blocking, since their recv
// and send calls carry no flag for it.
class TcpLink : public Link {
public:
    explicit TcpLink(SOCKET socket) : socket_(socket) {}
    ~TcpLink() override { ::closesocket(socket_); }
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    void discardInput() override
    {
        char buffer[4096];
        // Ends when recv has nothing to give, the peer has closed or an error occurs. On a
        // blocking socket this loop would hang once the input was empty.
        while (::recv(socket_, buffer, sizeof buffer, 0) > 0) {
        }
    }

    bool send(std::span<const std::uint8_t> bytes, std::string& reason) override
    {
        std::size_t sent = 0;
        // One limit for the whole buffer: a send that goes out in several pieces does not get a
        // fresh five seconds for each.
        const Deadline deadline = Clock::now() + std::chrono::seconds(5);
        while (sent < bytes.size()) {
            // Winsock takes char pointers and an int length, hence the casts; the offset skips
            // what earlier rounds have sent.
            const int n = ::send(socket_, reinterpret_cast<const char*>(bytes.data() + sent),
                                 static_cast<int>(bytes.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            // Read straight after the failed call, before another Winsock call can replace the
            // code.
            const int e = ::WSAGetLastError();
            const bool full = e == WSAEWOULDBLOCK;
            // Only a full send buffer is worth waiting for. When room appears, the loop goes on
            // from the first unsent byte; a timeout or an interrupt ends the send.
            if (full && os::waitWritable(static_cast<os::Waitable>(socket_), deadline) == os::WaitResult::Ready)
                continue;
            reason = full ? "the connection takes no more data" : os::errorText(e);
            // Part of the data may have been sent by now, and the count is not passed back.
            return false;
        }
        return true;
    }

    Received receive(Deadline deadline) override
    {
        for (;;) {
            char buffer[4096];
            const int n = ::recv(socket_, buffer, sizeof buffer, 0);
            // Hands over whatever has arrived, up to 4096 bytes; one message may be spread over
            // several calls.
            if (n > 0) return {Received::Kind::Bytes, {buffer, buffer + n}, {}};
            if (n == 0) return {Received::Kind::Lost, {}, "the board closed the connection"};
            // WSAEWOULDBLOCK just means no data yet and leads to the wait; each other code ends
            // the link.
            if (const int e = ::WSAGetLastError(); e != WSAEWOULDBLOCK) return {Received::Kind::Lost, {}, os::errorText(e)};
            switch (os::waitReadable(static_cast<os::Waitable>(socket_), deadline)) {
            // Goes round the loop to recv again, which finds out what woke the wait.
            case os::WaitResult::Ready: break;
            case os::WaitResult::TimedOut: return {Received::Kind::TimedOut, {}, {}};
            case os::WaitResult::Interrupted: return {Received::Kind::Interrupted, {}, {}};
            }
        }
    }

private:
    SOCKET socket_;
};

}  // namespace

// Starts Winsock, resolves the host, then connects without blocking and waits until the deadline.
// A null return leaves the reason in error; otherwise the TcpLink owns the socket.
std::unique_ptr<Link> connectTcp(const TcpTarget& target, Deadline deadline, std::string& error)
{
    const std::string where = target.host + ":" + std::to_string(target.port);
    // Must come first, because Winsock calls fail until the library has been started.
    if (!os::startWinsock(error)) return nullptr;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(target.port);
    const auto address = resolveIPv4(target.host, error);
    if (!address) return nullptr;
    peer.sin_addr.s_addr = *address;

    // The no-inherit flag keeps child processes from holding the connection open after this
    // program closes it.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    // SOCKET is unsigned, so a test for a negative value would never catch a failure.
    if (s == INVALID_SOCKET) {
        error = "cannot connect to " + where + ": " + os::errorText(::WSAGetLastError());
        return nullptr;
    }
    // Closes the socket on each failing path before a TcpLink owns it. The reason text is built
    // before the call, so closesocket cannot disturb the error code.
    const auto fail = [&](const std::string& why) {
        ::closesocket(s);
        error = "cannot connect to " + where + ": " + why;
        return nullptr;
    };
    // Has to precede connect, which would otherwise block past the deadline and could not be
    // interrupted.
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return fail(os::errorText(::WSAGetLastError()));
    if (::connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        // WSAEWOULDBLOCK says that the attempt is under way, the counterpart of EINPROGRESS on
        // POSIX.
        if (const int e = ::WSAGetLastError(); e != WSAEWOULDBLOCK) return fail(os::errorText(e));
        switch (os::waitWritable(static_cast<os::Waitable>(s), deadline)) {
        case os::WaitResult::Ready: break;
        case os::WaitResult::TimedOut: return fail("no answer in time");
        case os::WaitResult::Interrupted: return fail("interrupted");
        }
        // The end of the wait does not prove a connection; SO_ERROR gives the result, with 0 for
        // success.
        int soError = 0;
        int size = sizeof soError;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size) != 0)
            soError = ::WSAGetLastError();
        if (soError != 0) return fail(os::errorText(soError));
    }
    // Sends small frames at once instead of gathering them while an acknowledgement is due; a
    // failure here is ignored because the link still works.
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return std::make_unique<TcpLink>(s);
}

}  // namespace kestrova::cli
