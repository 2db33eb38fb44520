#pragma once
// The simulator's command line, parsed into its start-up settings. Pure.
#include "tools/board-sim/board_bus.h"
#include "tools/board-sim/reply_faults.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::boardsim {

inline constexpr int kDefaultPort = 20108;

struct SimOptions {
    bool help = false;

    // Links: the ones named on the command line; TCP alone when none is named.
    bool tcp = false;
    std::string listenAddress = "127.0.0.1";
    int port = kDefaultPort;  // 0: an ephemeral port
    bool pty = false;
    std::string linkPath;  // a symbolic link to the pty's slave, removed at exit

    BoardState board;  // the first board
    int boards = 1;    // boards on the bus, with consecutive IDs from board.id
    int frameGapMs = 50;
    std::uint32_t seed = 1;
    FaultSwitches faults;
};

struct ParsedCommandLine {
    SimOptions options;
    std::string error;  // empty when the command line is good
};

// args without the program name. Options take "--name value" or "--name=value".
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

}  // namespace kestrova::boardsim
