#pragma once
// The IPv4 address --tcp names, found the same way on every system.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::client {

// host's IPv4 address in network byte order: a dotted address as it is, a
// name through the system's resolver (the hosts file first, as the system is
// set up). Nothing, with the reason ("cannot resolve 'x': ..."), on failure.
// On Windows, Winsock must be started first.
std::optional<std::uint32_t> resolveIPv4(const std::string& host, std::string& error);

}  // namespace kestrova::client
