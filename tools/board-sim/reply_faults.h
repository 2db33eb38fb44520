#pragma once
// The fault switches and the schedule of bytes they make of one reply. Pure:
// the caller sends each chunk at its offset from the moment the request was
// complete and supplies the random source.
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kestrova::boardsim {

struct FaultSwitches {
    int delayMs = 0;                            // before the first byte goes out
    int splitChunks = 1;                        // each copy in this many chunks ...
    int splitGapMs = 50;                        // ... this far apart
    bool noReply = false;                       // the command is carried out, nothing is sent
    std::optional<std::uint8_t> forcedStatus;   // answer with this status, LEN 0, not carried out
    int garbageBytes = 0;                       // random bytes, never 0x68, before the reply
    std::optional<std::string> textLine;        // this text and 0D 0A in place of the reply
    bool twice = false;                         // everything sent a second time ...
    int twiceGapMs = 0;                         // ... this long after the first copy
    int closeAfter = 0;                         // TCP: close after the N-th request (0: never)
    int floodBytes = 0;                         // a flood of bytes in place of the reply ...
    bool floodBefore = false;                   // ... or before it
    std::optional<std::uint8_t> floodByte;      // the flood's value, random when unset

    // One line: every switch that is not at its default, or "none".
    std::string describe() const;
};

struct Chunk {
    std::int64_t atMs;  // offset from the request
    std::vector<std::uint8_t> bytes;
};

struct ReplyPlan {
    std::vector<Chunk> chunks;
    std::int64_t doneAtMs = 0;  // when the last chunk is out: time to switch the baud rate or close
};

using Random = std::mt19937;

// What goes out for one reply, in this order of rules:
//  1. in place of the reply: nothing with noReply; else the text line; else
//     the flood unless floodBefore; else the reply itself;
//  2. before it: the garbage bytes, then the flood when floodBefore;
//  3. twice: the whole of it again, twiceGapMs after the first copy's last chunk;
//  4. each copy split into splitChunks chunks of near-equal size, splitGapMs apart;
//  5. the first chunk delayMs after the request.
ReplyPlan planReply(const FaultSwitches& faults, std::span<const std::uint8_t> reply, Random& random);

}  // namespace kestrova::boardsim
