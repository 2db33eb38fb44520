#pragma once
// The few services kestrova-cli needs from the operating system besides its
// links: Ctrl+C, waiting, the wall clock's text, and device files. One
// implementation per system (system_posix.cpp); the TCP client is the other
// system-specific file (tcp_link_posix.cpp).
#include "link.h"

#include <string>

namespace kestrova::cli::os {

// From now on SIGINT (Ctrl+C) and SIGTERM set a flag and wake any wait below
// instead of ending the program.
void catchInterrupts();
bool interrupted();

enum class WaitResult { Ready, TimedOut, Interrupted };

// Waits until the descriptor can be read (or has hung up), the deadline
// passes, or an interrupt comes. descriptor < 0: waits for the deadline or an
// interrupt only.
WaitResult waitReadable(int descriptor, Deadline deadline);
WaitResult waitWritable(int descriptor, Deadline deadline);

// The local time of day, "HH:MM:SS.mmm".
std::string timeOfDay();

// The OS's own words for an error number.
std::string errorText(int errorNumber);

// Why the serial device at path could not be opened, as one phrase:
// "Permission denied (join the dialout group: sudo usermod -aG dialout $USER,
// then log in again)", "No such file or directory", "in use by another program" ...
std::string serialOpenProblem(const std::string& path);

// A private new directory holding a symbolic link `name` to the file at path
// (made absolute), for a port layer that opens devices by name under one
// directory. Empty, with the reason, on failure.
std::string makeLinkDirectory(const std::string& path, const std::string& name, std::string& reason);
void removeLinkDirectory(const std::string& directory, const std::string& name);

}  // namespace kestrova::cli::os
