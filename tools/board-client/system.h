#pragma once
// The few services the board client needs from the operating system besides
// its links: Ctrl+C, waiting, the wall clock's text, and the OS's words for
// errors. One implementation per system (system_posix.cpp,
// system_windows.cpp); the TCP client's socket calls
// (platform/socket/socket_calls_*.cpp) and the naming of serial ports
// (port_location_*.cpp) are the other system-specific files.
#include "tools/board-client/link.h"

#include <cstdint>
#include <string>

namespace kestrova::client::os {

// What a wait can sleep on: a POSIX file descriptor, or a Winsock SOCKET
// (both fit: Windows handles are 32-bit significant); -1 for none.
using Waitable = std::intptr_t;

// From now on Ctrl+C (SIGINT, or the console's Ctrl+C and Ctrl+Break and
// closing its window on Windows) and SIGTERM set a flag and wake any wait below
// instead of ending the program.
void catchInterrupts();
bool interrupted();

enum class WaitResult { Ready, TimedOut, Interrupted };

// Waits until the descriptor can be read (or has hung up), the deadline
// passes, or an interrupt comes. descriptor < 0: waits for the deadline or an
// interrupt only.
WaitResult waitReadable(Waitable descriptor, Deadline deadline);
WaitResult waitWritable(Waitable descriptor, Deadline deadline);

// The local time of day, "HH:MM:SS.mmm".
std::string timeOfDay();

// The OS's own words for an error number (errno on POSIX; a Win32 or
// Winsock error code on Windows).
std::string errorText(int errorNumber);

}  // namespace kestrova::client::os
