#pragma once
// The [[rule]]s of one link's boards: each poll's inputs in, the switches
// their edges ask for out. An input makes an edge once it has read the same
// new value samples polls in a row. The first state read after the bridge
// starts, or after the board comes back, only sets where each input stands:
// it makes no edge (a board that returns with an input ON has not seen that
// input rise). Pure: runs in the link's thread, where the states are read.
#include "tools/kestrova-bridge/config.h"
#include "tools/kestrova-bridge/switch_request.h"

#include <array>
#include <optional>
#include <vector>

namespace kestrova::bridge {

class InputRules {
public:
    // Only the rules whose input is on one of boards (indices in the file).
    InputRules(const std::vector<RuleSettings>& rules, std::size_t firstBoard, std::size_t boards);

    // A state read from board (index in the file): the switches its edges ask for.
    std::vector<SwitchRequest> stateRead(std::size_t board, const std::array<bool, 4>& inputs);
    // The board went offline (or its link was lost): its next state starts afresh.
    void boardLost(std::size_t board);

private:
    struct Watch {
        RuleSettings rule;
        std::optional<bool> settled;  // where the input stands; none until a first state
        int run = 0;                  // polls in a row that read the other value
    };
    std::vector<Watch> watches_;
};

}  // namespace kestrova::bridge
