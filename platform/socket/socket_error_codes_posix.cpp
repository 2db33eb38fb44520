/*
 * Maps errno values to the console's error numbers, with a function for each kind of call because
 * one errno can mean different things: EINVAL is an unsupported operation when opening but a
 * refusal when connecting.
 */
#include "platform/socket/socket_error_codes.h"

#include <cerrno>

namespace kestrova::platform::sockets {

SocketErrorCode codeForOpenFailure(int error)
{
    switch (error) {
    case EPROTONOSUPPORT:
    case EAFNOSUPPORT:
    case EINVAL: return kUnsupportedSocketOperation;
    case ENFILE:
    case EMFILE:
    case ENOBUFS:
    case ENOMEM: return kSocketResource;
    case EACCES: return kSocketAccess;
    default: return kUnknownSocketError;
    }
}

SocketErrorCode codeForConnectFailure(int error, bool waited)
{
    // waited matters only for codes not listed: ECONNRESET gives 0 after a wait but -1 at once.
    switch (error) {
    case ECONNREFUSED:
    case EINVAL: return kConnectionRefused;
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EADDRINUSE: return kNetwork;
    case EACCES:
    case EPERM: return kSocketAccess;
    // An attempt that was under way and failed for a reason of its own is refused.
    default: return waited ? kConnectionRefused : kUnknownSocketError;
    }
}

SocketErrorCode codeForSendFailure(int error)
{
    // Both codes mean the peer is gone; other failures count as network errors.
    return error == EPIPE || error == ECONNRESET ? kRemoteHostClosed : kNetwork;
}

SocketErrorCode codeForReceiveFailure(int error) { return error == ETIMEDOUT ? kSocketTimeout : kNetwork; }

}  // namespace kestrova::platform::sockets
