#pragma once
// A host's IPv4 addresses, found the same way on every system. It may wait on
// the network (DNS): the console calls it off the UI thread.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::platform::sockets {

// The lookup failed with an address of another family only (an IPv6 name).
constexpr int kNoIPv4Address = -1000000;

// host's IPv4 addresses in network byte order, in the resolver's order: a
// dotted address as it is, a name through the system's resolver (the hosts
// file first, as the system is set up). Empty on failure, with error set to
// the resolver's code (getaddrinfo's on POSIX, a Winsock code on Windows) or
// kNoIPv4Address. On Windows, Winsock must be started first (startUp).
std::vector<std::uint32_t> lookupIPv4(const std::string& host, int& error);

// host as a dotted IPv4 address (network byte order); false when it is none.
bool parseIPv4(const std::string& host, std::uint32_t& address);

}  // namespace kestrova::platform::sockets
