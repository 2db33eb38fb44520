#pragma once
// The simulator's record on standard output: one line per event, flushed at
// once so that a program reading the output sees each line as it happens.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::boardsim {

class SimLog {
public:
    // "14:03:07.261 <text>": local time of day with milliseconds.
    void event(std::string_view text);
    // A line without a time stamp: the start-up lines a test parses.
    void plain(std::string_view text);
};

// The hex text of a frame or chunk; a long run is cut to its first 32 bytes
// and its length.
std::string hexForLog(std::span<const std::uint8_t> bytes);

}  // namespace kestrova::boardsim
