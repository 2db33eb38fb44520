#pragma once
// The protocol's one view of the two transports: is a link up, and where a
// finished frame goes. The link control realises it (serial port first, else TCP).
#include <cstdint>
#include <vector>

namespace kestrova::protocol {

class ActiveLink {
public:
    virtual ~ActiveLink() = default;

    // The serial port is open, or the TCP link counts as up.
    virtual bool isUp() = 0;

    // Hands the whole frame to the link that is up. The outcome is not examined.
    virtual void send(std::vector<std::uint8_t>& frame) = 0;

    // The board accepted a new rate: the serial link takes the rate of the
    // serial baud list's entry (0..5 for 4800..115200); other indices change nothing.
    virtual void setSerialBaudRate(int baudListIndex) = 0;
};

}  // namespace kestrova::protocol
