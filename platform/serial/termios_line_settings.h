#pragma once
// A port's line settings in termios terms and back: pure functions over a
// termios value, so the mapping is checked without a device.
#include "platform/serial/serial_device.h"

#include <termios.h>

namespace kestrova::platform {

// The c_cflag bits a settings record decides.
extern const tcflag_t kTermiosDecidedCflags;

// Writes settings into t on top of what t holds: raw bytes both ways and reads
// that never wait. False, t untouched, when termios cannot express them
// (a speed it has no name for, 1.5 stop bits with bytes of more than 5 bits).
bool applyLineSettings(const LineSettings& settings, termios& t);

// The record t describes. The DTR and RTS control bits are left 0: the
// modem lines, not termios, tell them.
LineSettings lineSettingsOf(const termios& t);

}  // namespace kestrova::platform
