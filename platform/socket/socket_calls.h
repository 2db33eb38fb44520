#pragma once
// The TCP client's socket calls, one thin version per system
// (socket_calls_posix.cpp, socket_calls_windows.cpp): every socket is
// non-blocking, and each call reports failure as the system's error code so
// that the clients' logic (the board client's tcp_link.cpp, the console's
// event-loop socket) is written once.
#include <cstddef>
#include <cstdint>

namespace kestrova::platform::sockets {

// A file descriptor, or a Winsock SOCKET (its value fits: Windows handles are
// 32-bit significant).
using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

// Whatever the system needs before its first socket or lookup (Winsock, once
// for the whole process): 0, or the system's error code.
int startUp();

// A new non-blocking TCP socket, not inherited by child processes;
// kNoSocket with the error code on failure.
Socket open(int& error);
void close(Socket socket);

// Starts connecting to address (network byte order) and port: 0 when
// connected at once, else the error code; connectPending(code) when the
// connection is under way and the socket turns writable once it is settled.
int connect(Socket socket, std::uint32_t address, std::uint16_t port);
bool connectPending(int error);
// The settled connection's outcome: 0, or why it failed.
int connectError(Socket socket);
// Sends small frames at once rather than waiting to fill a packet.
void sendAtOnce(Socket socket);

// Bytes waiting to be received (0 when unknown).
std::size_t available(Socket socket);

// At most size bytes out or in: the count moved (0 from receive: the peer
// closed), or -1 with the error code.
std::ptrdiff_t send(Socket socket, const std::uint8_t* bytes, std::size_t size, int& error);
std::ptrdiff_t receive(Socket socket, std::uint8_t* buffer, std::size_t size, int& error);

// The error code means: try again once the socket is ready.
bool wouldBlock(int error);
// The error code means: a signal cut the call short; simply call again.
bool cutShort(int error);
// The error code means: the peer reset (or the system aborted) the connection.
bool connectionReset(int error);

}  // namespace kestrova::platform::sockets
