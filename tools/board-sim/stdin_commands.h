#pragma once
// The commands an operator types on the simulator's standard input, one per
// line: they change the inputs, relays, ID and version text of the board and
// the fault switches. Pure: the caller prints the result.
#include "tools/board-sim/board.h"
#include "tools/board-sim/reply_faults.h"

#include <string>
#include <string_view>

namespace kestrova::boardsim {

struct CommandResult {
    bool ok = true;
    std::string text;  // what to print; empty for a blank line
    bool quit = false;
};

CommandResult runCommand(std::string_view line, BoardState& board, FaultSwitches& faults);

// "id=1 baud=9600 inputs=0000 relays=0000 version=V2.21"
std::string describeState(const BoardState& board);

}  // namespace kestrova::boardsim
