#pragma once
// What the console's latency run and the bare client's run share: the link,
// how many Read State commands, and the simulated board to answer them.
#include <QString>

namespace kestrova::bench {

struct ExchangeOptions {
    bool serial = false;
    int count = 200;
    int warmup = 5;
    int maxGapMs = 100;  // a random pause before each command, so the serial poll's phase varies
    QString boardSim;
};

}  // namespace kestrova::bench
