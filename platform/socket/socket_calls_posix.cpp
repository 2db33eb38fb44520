// The TCP client's socket calls on POSIX.
#include "platform/socket/socket_calls.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::platform::sockets {

namespace {

int fd(Socket socket) { return static_cast<int>(socket); }

}  // namespace

int startUp() { return 0; }

Socket open(int& error)
{
    // Both flags are set as the descriptor is made, so it is never blocking, nor open to a child
    // process started by another thread in between.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) error = errno;
    return s < 0 ? kNoSocket : s;
}

void close(Socket socket) { ::close(fd(socket)); }

int connect(Socket socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Only the port needs converting; address already comes in network byte order.
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    // errno is read only after a failure. A non-blocking connect normally fails here with
    // EINPROGRESS, which connectPending recognises.
    return ::connect(fd(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ? 0 : errno;
}

bool connectPending(int error) { return error == EINPROGRESS; }

int connectError(Socket socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so the outcome can be fetched once. If the query itself
    // fails, its own errno stands in.
    if (::getsockopt(fd(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return error;
}

void sendAtOnce(Socket socket)
{
    // The result is dropped: without the option data still goes out, only perhaps later.
    const int one = 1;
    ::setsockopt(fd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::size_t available(Socket socket)
{
    int count = 0;
    // A failed query and an empty queue both give 0.
    return ::ioctl(fd(socket), FIONREAD, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::ptrdiff_t send(Socket socket, const std::uint8_t* bytes, std::size_t size, int& error)
{
    // MSG_NOSIGNAL: a connection the board closed is an error here, not SIGPIPE.
    const ssize_t n = ::send(fd(socket), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) error = errno;
    return n;
}

std::ptrdiff_t receive(Socket socket, std::uint8_t* buffer, std::size_t size, int& error)
{
    const ssize_t n = ::recv(fd(socket), buffer, size, MSG_DONTWAIT);
    // On 0 or more, error keeps its old value, so look at the count first.
    if (n < 0) error = errno;
    return n;
}

// POSIX lets the two codes differ, so both are tested.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool cutShort(int error) { return error == EINTR; }
bool connectionReset(int error) { return error == ECONNRESET; }

}  // namespace kestrova::platform::sockets
