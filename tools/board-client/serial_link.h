#pragma once
// The board over a serial port, through the project's serial-device layer.
#include "tools/board-client/link.h"
#include "tools/board-client/link_targets.h"

#include <memory>
#include <string>

namespace kestrova::client {

// Opens target.port (a device path, or COM1..COM16 by the console's table)
// at target.baud, 8N1, no handshaking, DTR and RTS low, as the console does.
// Nothing, with the reason, on failure.
std::unique_ptr<Link> openSerial(const SerialTarget& target, std::string& error);

}  // namespace kestrova::client
