// The TCP client's socket calls on Winsock.
#include "platform/socket/socket_calls.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace kestrova::platform::sockets {

namespace {

// kNoSocket (-1) converts to INVALID_SOCKET, whose bits are all ones.
SOCKET handle(Socket socket) { return static_cast<SOCKET>(socket); }

// Winsock moves at most INT_MAX bytes a call.
int chunk(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

int startUp()
{
    // The static initialiser runs once even when threads call together, and its result is kept: a
    // failed start is reported again, not retried. WSAStartup returns its code directly, as
    // WSAGetLastError cannot be relied on before it succeeds.
    static const int started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return started;
}

Socket open(int& error)
{
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return kNoSocket;
    }
    // Unlike the inheritance flag, non-blocking mode needs a second call, and a socket that cannot
    // be switched is not handed out.
    u_long nonBlocking = 1;
    if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        // Read before closesocket, which may replace the thread's last error.
        error = ::WSAGetLastError();
        ::closesocket(s);
        return kNoSocket;
    }
    return static_cast<Socket>(s);
}

void close(Socket socket) { ::closesocket(handle(socket)); }

int connect(Socket socket, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // The address is stored unchanged, being in network byte order already; only the port is
    // converted.
    peer.sin_addr.s_addr = address;
    return ::connect(handle(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0
               ? 0
               : ::WSAGetLastError();
}

// Winsock reports a connection under way with the same code as wouldBlock, so its meaning depends
// on the call that gave it.
bool connectPending(int error) { return error == WSAEWOULDBLOCK; }

int connectError(Socket socket)
{
    int error = 0;
    int size = sizeof error;
    // A non-zero result means the query failed, and its own code then replaces the socket's.
    if (::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        error = ::WSAGetLastError();
    return error;
}

void sendAtOnce(Socket socket)
{
    const BOOL one = TRUE;
    ::setsockopt(handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

std::size_t available(Socket socket)
{
    u_long count = 0;
    return ::ioctlsocket(handle(socket), FIONREAD, &count) == 0 ? static_cast<std::size_t>(count) : 0;
}

std::ptrdiff_t send(Socket socket, const std::uint8_t* bytes, std::size_t size, int& error)
{
    // A larger buffer is sent in part: of 3,000,000,000 bytes at most 2,147,483,647 go in one
    // call, and the caller continues from the returned count.
    const int n = ::send(handle(socket), reinterpret_cast<const char*>(bytes), chunk(size), 0);
    if (n < 0) error = ::WSAGetLastError();
    return n;
}

std::ptrdiff_t receive(Socket socket, std::uint8_t* buffer, std::size_t size, int& error)
{
    const int n = ::recv(handle(socket), reinterpret_cast<char*>(buffer), chunk(size), 0);
    // A count of 0 is the peer's close and leaves error as it was.
    if (n < 0) error = ::WSAGetLastError();
    return n;
}

bool wouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool cutShort(int) { return false; }  // Winsock calls are not cut short by signals
bool connectionReset(int error) { return error == WSAECONNRESET || error == WSAECONNABORTED; }

}  // namespace kestrova::platform::sockets
