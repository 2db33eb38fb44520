#pragma once
// Command → outcome latency: "Read State" clicked, "Read ok!" in the status
// line, against board-sim answering at once, on TCP or on a pseudo-terminal.
#include "exchange_options.h"

namespace kestrova::bench {

struct LatencyOptions : ExchangeOptions {
    int worst = 0;  // also print the steps of this many commands with the largest overhead
};

// Prints the figures as key=value lines; returns the process exit code.
int runLatency(const LatencyOptions& options);

}  // namespace kestrova::bench
