#pragma once
// The simulated relay board: its state and its answer to one received frame.
// Pure: no I/O, no clock. The links and the fault switches live elsewhere.
#include "protocol/command_codes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrova::boardsim {

inline constexpr std::size_t kVersionLength = 16;

// The board speaks the console's command and status codes.
using namespace protocol;

// Serial rates by the index that 0xA1 carries.
inline constexpr std::array<int, 6> kBaudRates = {4800, 9600, 19200, 38400, 57600, 115200};
std::optional<std::uint8_t> baudIndexOf(int rate);

struct BoardState {
    std::uint8_t id = 1;
    std::uint8_t baudIndex = 1;  // 9600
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
