#pragma once
// The same Read State exchange as the console's, done by a bare client: plain
// POSIX calls, no window, no event loop. It writes the request as the console
// does (byte by byte on serial, one send on TCP), takes the reply as soon as it
// is readable, and keeps the 100 ms assembly window with a poll() time-out.
// Its overhead beyond that window is what this machine itself adds: the
// simulated board's turnaround and the kernel's wake-ups, with no console work.
#include "exchange_options.h"

namespace kestrova::bench {

// Prints the figures as key=value lines; returns the process exit code.
int runBareExchange(const ExchangeOptions& options);

}  // namespace kestrova::bench
