#include "tools/board-client/host_address.h"

#include "tools/board-client/system.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace kestrova::client {

namespace {

// The resolver's reason for a failed lookup: Winsock returns a system error
// code, POSIX one of getaddrinfo's own.
std::string lookupErrorText(int code)
{
#ifdef _WIN32
    return os::errorText(code);
#else
    return ::gai_strerror(code);
#endif
}

}  // namespace

std::optional<std::uint32_t> resolveIPv4(const std::string& host, std::string& error)
{
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1) return address.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); rc != 0 || !found) {
        error = "cannot resolve '" + host + "': " + (rc != 0 ? lookupErrorText(rc) : "no IPv4 address");
        return std::nullopt;
    }
    const std::uint32_t first = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return first;
}

}  // namespace kestrova::client
