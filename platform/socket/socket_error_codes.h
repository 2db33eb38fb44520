#pragma once
// The numbers the console has always shown in "Socket error N on host:port".
// They are the error numbers of the socket library it was first built on (Qt's
// QAbstractSocket::SocketError); the console keeps showing the same number for
// the same failure. ConnectionRefused (0) is shown as -1, since 0 means "no
// error" to the error handler.
namespace kestrova::platform::sockets {

enum SocketErrorCode : int {
    kUnknownSocketError = -1,
    kConnectionRefused = 0,
    kRemoteHostClosed = 1,
    kHostNotFound = 2,
    kSocketAccess = 3,
    kSocketResource = 4,
    kSocketTimeout = 5,
    kNetwork = 7,
    kUnsupportedSocketOperation = 10,
};

// The code for a system error code (errno, or a Winsock code), by the call
// that met it; one mapping per system (socket_error_codes_posix.cpp,
// socket_error_codes_windows.cpp).
// Making the socket.
SocketErrorCode codeForOpenFailure(int error);
// Connecting: at once (waited false), or once the attempt under way has settled.
SocketErrorCode codeForConnectFailure(int error, bool waited);
// Sending on a connection: kRemoteHostClosed when the peer is gone.
SocketErrorCode codeForSendFailure(int error);
// Receiving on a connection; a reset is no failure here (connectionReset).
SocketErrorCode codeForReceiveFailure(int error);

}  // namespace kestrova::platform::sockets
