#include "platform/socket/socket_error_codes.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

namespace kestrova::platform::sockets {

SocketErrorCode codeForOpenFailure(int error)
{
    switch (error) {
    case WSAEAFNOSUPPORT:
    case WSAESOCKTNOSUPPORT:
    case WSAEPROTOTYPE:
    case WSAEINVAL: return kUnsupportedSocketOperation;
    case WSAEMFILE:
    case WSAENOBUFS: return kSocketResource;
    default: return kUnknownSocketError;
    }
}

SocketErrorCode codeForConnectFailure(int error, bool waited)
{
    switch (error) {
    case WSAECONNREFUSED: return kConnectionRefused;
    case WSAETIMEDOUT:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEADDRNOTAVAIL:
    case WSAEADDRINUSE: return kNetwork;
    case WSAEACCES: return kSocketAccess;
    // An attempt that was under way and failed for a reason of its own is refused.
    default: return waited ? kConnectionRefused : kUnknownSocketError;
    }
}

// Winsock's reset on sending has always been shown as a network error.
SocketErrorCode codeForSendFailure(int) { return kNetwork; }

SocketErrorCode codeForReceiveFailure(int error) { return error == WSAETIMEDOUT ? kSocketTimeout : kNetwork; }

}  // namespace kestrova::platform::sockets
