#pragma once
#include "exchange_options.h"

namespace kestrova::bench {

// kestrova-cli's round trip as its watch command makes it (the same link and
// exchange code, in this process): Read State to board-sim, timed from the
// request's send to the whole reply read.
int runCliRoundTrip(const ExchangeOptions& options);

}  // namespace kestrova::bench
