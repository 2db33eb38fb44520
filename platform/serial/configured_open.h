#pragma once
// Opening a port ready for use, the one way every program here does it: open
// it by COM name or device path, give the driver queues of kSerialQueueSize,
// empty both queues, and set the line. The serial component, kestrova-cli and
// the bridge all open their ports through openSerialPort.
#include "platform/serial/serial_device.h"

#include <cstdint>
#include <string>

namespace kestrova::platform {

// The driver's queues, each way; also the most a reader takes at once.
inline constexpr std::uint32_t kSerialQueueSize = 4096;

// The line a port is set to. Every other field of the driver's record (the
// Xon/Xoff limits and characters) stays as the driver reports it.
struct LineConfig {
    std::uint32_t baudRate = 9600;  // bits per second
    // kLine... bits, assigned whole rather than merged into the driver's: a
    // DTR or RTS control left out here holds its line low.
    std::uint32_t flags = kLineBinary;
    std::uint8_t byteSize = 8;             // 5 to 8
    std::uint8_t parity = kParityNone;     // kParity...
    std::uint8_t stopBits = kStopBitsOne;  // kStopBits...
};

// Reads the driver's record, puts line into it and sets it. False when the
// record cannot be read (then nothing is set: a record made up here could
// only be worse than what the port has) or the port refused the settings (it
// keeps those it had).
bool applyLineConfig(SerialDeviceLayer& layer, SerialHandle port, const LineConfig& line);

struct OpenedPort {
    // The open port, or None: then nothing is left open and error says why.
    SerialHandle port = SerialHandle::None;
    SerialOpenError error;
    // Both queues were emptied and the port took line in full. When not, the
    // port is open all the same, with whatever settings the driver kept; the
    // caller decides whether that will do.
    bool configured = false;
};

// Opens name ("COM5", "/dev/ttyUSB0"), sizes and empties its queues and sets
// line. A port that opens but refuses the queues is closed again
// (SerialOpenFailure::QueuesRefused).
OpenedPort openSerialPort(SerialDeviceLayer& layer, const std::string& name, const LineConfig& line);

}  // namespace kestrova::platform
