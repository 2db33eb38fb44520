/*
 * Turns a host into IPv4 addresses, trying it first as a dotted address and going to the system's
 * resolver only when that fails. A literal address thus never waits on DNS and needs no resolver.
 */
#include "platform/socket/host_lookup.h"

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

#include <algorithm>

namespace kestrova::platform::sockets {

bool parseIPv4(const std::string& host, std::uint32_t& address)
{
    in_addr parsed{};
    // inet_pton gives 1 only for a complete dotted address, so address stays untouched for
    // anything else.
    if (::inet_pton(AF_INET, host.c_str(), &parsed) != 1) return false;
    address = parsed.s_addr;
    return true;
}

std::vector<std::uint32_t> lookupIPv4(const std::string& host, int& error)
{
    std::vector<std::uint32_t> found;
    if (std::uint32_t address = 0; parseIPv4(host, address)) {
        found.push_back(address);
        return found;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the resolver may list an address once per type; the search below drops
    // what repeats remain.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0) {
        error = rc;
        return found;
    }
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
        if (std::find(found.begin(), found.end(), address) == found.end()) found.push_back(address);
    }
    ::freeaddrinfo(list);
    // error is written only on failure, so callers judge by the empty list.
    if (found.empty()) error = kNoIPv4Address;
    return found;
}

}  // namespace kestrova::platform::sockets
