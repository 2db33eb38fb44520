#pragma once
// Several boards on one line, as on an RS-485 bus: every frame reaches every
// board, and only the board with the frame's ID answers. Typed commands go to
// the board picked last with "board N" (the first board until then). Pure.
#include "tools/board-sim/board.h"
#include "tools/board-sim/reply_faults.h"
#include "tools/board-sim/stdin_commands.h"

#include <span>
#include <string_view>
#include <vector>

namespace kestrova::boardsim {

inline constexpr int kMostBoards = 254;

class BoardBus {
public:
    // count boards, with the IDs first.id, first.id + 1, ...; the rest of
    // their state as first.
    BoardBus(const BoardState& first, int count);

    // The answer of the board the frame is addressed to; a frame for no
    // board on the bus is ignored (the first board's note says so).
    Answer answer(std::span<const std::uint8_t> frame, std::optional<std::uint8_t> forcedStatus);

    // One typed line: "board N" picks the board by its ID; anything else
    // goes to the picked board.
    CommandResult command(std::string_view line, FaultSwitches& faults);

    const std::vector<Board>& boards() const { return boards_; }
    const Board& picked() const { return boards_[picked_]; }

private:
    std::vector<Board> boards_;
    std::size_t picked_ = 0;
};

}  // namespace kestrova::boardsim
