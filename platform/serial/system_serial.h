#pragma once
// The serial ports of the machine the console runs on.
#include "platform/serial/serial_device.h"

#include <memory>
#include <string>

namespace kestrova::platform {

// The real driver of this platform: POSIX ttys under deviceDirectory (/dev
// when empty; tests point it at links to pseudo-terminals), or Windows COM
// ports, where the directory has no meaning and is ignored.
std::unique_ptr<SerialDeviceLayer> createSystemSerialDeviceLayer(const std::string& deviceDirectory = {});

// What the port "COM<comNumber>" opens, for showing to the operator:
// "/dev/ttyUSB0" for 5 on POSIX, "COM5" on Windows; empty for a number the
// platform has no device for.
std::string serialDevicePathFor(int comNumber);

}  // namespace kestrova::platform
