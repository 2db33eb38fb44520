#pragma once
// The socket calls the TCP client makes, one thin version per system
// (socket_calls_posix.cpp, socket_calls_windows.cpp): every socket is
// non-blocking, and each call reports failure as the system's error code so
// that the client's logic (tcp_link.cpp) is written once.
#include "tools/board-client/system.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrova::client::sockets {

using Socket = os::Waitable;  // a file descriptor, or a Winsock SOCKET
constexpr Socket kNoSocket = -1;

// Whatever the system needs before its first socket (Winsock); false, with the reason.
bool startUp(std::string& error);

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

// At most size bytes out or in: the count moved (0 from receive: the peer
// closed), or -1 with the error code.
std::ptrdiff_t send(Socket socket, const std::uint8_t* bytes, std::size_t size, int& error);
std::ptrdiff_t receive(Socket socket, std::uint8_t* buffer, std::size_t size, int& error);

// The error code means: try again once the socket is ready.
bool wouldBlock(int error);
// The error code means: a signal cut the call short; simply call again.
bool cutShort(int error);

}  // namespace kestrova::client::sockets
