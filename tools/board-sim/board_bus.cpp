/*
 * Passes each frame to the board with its ID and each typed line to the picked board. IDs are
 * compared afresh every time, so a board is found under a newly set ID, while picked_ is an index
 * and stays with its board. Only the constructor fills the list, and count must be at least 1,
 * because front() and boards_[picked_] need a board.
 */
#include "tools/board-sim/board_bus.h"

#include "tools/board-client/user_text.h"
#include "tools/board-sim/fault_switch_parser.h"

namespace kestrova::boardsim {

BoardBus::BoardBus(const BoardState& first, int count)
{
    for (int n = 0; n < count; ++n) {
        Board board;
        board.state = first;
        board.state.id = static_cast<std::uint8_t>(first.id + n);
        boards_.push_back(board);
    }
}

Answer BoardBus::answer(std::span<const std::uint8_t> frame, std::optional<std::uint8_t> forcedStatus)
{
    // If two boards have come to share an ID, only the earlier one answers.
    if (frame.size() > 1)
        for (Board& board : boards_)
            if (board.state.id == frame[1]) return board.answer(frame, forcedStatus);
    return boards_.front().answer(frame, forcedStatus);
}

CommandResult BoardBus::command(std::string_view line, FaultSwitches& faults)
{
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.starts_with("board ") || rest == "board") {
        rest.remove_prefix(5);
        // Trims one character per pass: " 7 \r" becomes "7".
        while (!rest.empty() && (rest.front() == ' ' || rest.back() == '\r' || rest.back() == ' ')) {
            if (rest.front() == ' ') rest.remove_prefix(1);
            else rest.remove_suffix(1);
        }
        const auto id = client::parseNumber(rest, client::kBoardIdRule);
        for (std::size_t n = 0; id && n < boards_.size(); ++n) {
            if (boards_[n].state.id != *id) continue;
            picked_ = n;
            return {true, describeState(boards_[n].state), false};
        }
        return {false, "board takes the ID of a board on the bus", false};
    }
    return runCommand(line, boards_[picked_].state, faults);
}

}  // namespace kestrova::boardsim
