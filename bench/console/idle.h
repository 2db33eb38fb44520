#pragma once
// Idle cost: CPU time of the whole process (all threads) while the window is
// shown and nothing happens, with no link, the serial port open on a
// pseudo-terminal, or the TCP link connected to board-sim.
#include <QString>

namespace kestrova::bench {

enum class IdleState { NoLink, SerialOpen, TcpConnected };

struct IdleOptions {
    IdleState state = IdleState::NoLink;
    double seconds = 30;
    int settleMs = 2000;
    QString boardSim;
};

int runIdle(const IdleOptions& options);

}  // namespace kestrova::bench
