#pragma once
// The simulated relay board: its state and its answer to one received frame.
// Pure: no I/O, no clock. The links and the fault switches live elsewhere.
#include "protocol/board_data.h"
#include "protocol/command_codes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova::boardsim {

// The board speaks the console's codes, line speeds (kBaudRates by the
// index that 0xA1 carries) and data layout.
using enum protocol::CommandCode;
using enum protocol::ReplyStatus;
using protocol::baudIndexOf;
using protocol::encodeState;
using protocol::kBaudRates;
using protocol::kDefaultBaudIndex;
using protocol::kVersionLength;

struct BoardState {
    std::uint8_t id = 1;
    std::uint8_t baudIndex = kDefaultBaudIndex;  // 9600
    std::uint8_t relays = 0;     // bit n set: relay n on
    std::uint8_t inputs = 0;     // bit n set: input n active
    std::array<std::uint8_t, kVersionLength> version{'V', '2', '.', '2', '1'};

    // False when the text does not fit into the 16 bytes; shorter text is
    // padded with zero bytes.
    bool setVersion(const std::string& text);
    std::string versionText() const;  // up to the first zero byte
};

struct Answer {
    bool addressed = false;             // false: the frame was for another ID
    std::vector<std::uint8_t> reply;    // empty when not addressed
    std::optional<std::uint8_t> newBaudIndex;  // switch the line after the reply
    std::string note;                   // what the board did, for the log
};

class Board {
public:
    BoardState state;

    // Judges one received frame (starts 0x68, ends 0x16, at least 6 bytes)
    // and carries out the command. With forcedStatus every frame for this
    // board is answered with that status, LEN 0, and nothing is carried out.
    Answer answer(std::span<const std::uint8_t> frame, std::optional<std::uint8_t> forcedStatus = std::nullopt);

private:
    std::uint8_t execute(std::uint8_t code, std::uint8_t data, Answer& answer);
};

}  // namespace kestrova::boardsim
