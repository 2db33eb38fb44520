#include "tools/board-client/host_address.h"

#include "tools/board-client/system.h"

#include "platform/socket/host_lookup.h"

#ifndef _WIN32
#include <netdb.h>
#endif

namespace kestrova::client {

namespace {

// The resolver's reason for a failed lookup: Winsock returns a system error
// code, POSIX one of getaddrinfo's own.
std::string lookupErrorText(int code)
{
    if (code == platform::sockets::kNoIPv4Address) return "no IPv4 address";
#ifdef _WIN32
    return os::errorText(code);
#else
    return ::gai_strerror(code);
#endif
}

}  // namespace

std::optional<std::uint32_t> resolveIPv4(const std::string& host, std::string& error)
{
    int code = 0;
    const auto found = platform::sockets::lookupIPv4(host, code);
    if (found.empty()) {
        error = "cannot resolve '" + host + "': " + lookupErrorText(code);
        return std::nullopt;
    }
    return found.front();
}

}  // namespace kestrova::client
