#pragma once
// What a link to the board is opened to: a TCP server or a serial port.
#include <cstdint>
#include <string>

namespace kestrova::client {

inline constexpr std::uint16_t kDefaultTcpPort = 20108;

struct TcpTarget {
    std::string host;  // an IPv4 address or a host name (checked in form only)
    std::uint16_t port = kDefaultTcpPort;
};

struct SerialTarget {
    std::string port;  // a device path ("/dev/ttyUSB0") or "COM1" ... "COM16"
    std::uint32_t baud = 0;
};

}  // namespace kestrova::client
