#pragma once
// A link to the board as the exchange loop sees it: send bytes, take what has
// arrived, waiting no longer than a deadline. The TCP client and the serial
// port implement it; tests put a scripted one in its place.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrova::client {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

struct Received {
    enum class Kind { Bytes, TimedOut, Interrupted, Lost };
    Kind kind = Kind::TimedOut;
    std::vector<std::uint8_t> bytes;  // Bytes: at least one
    std::string reason;               // Lost: why, in the OS's words where it has them
};

class Link {
public:
    virtual ~Link() = default;

    // Drops whatever has arrived and not been taken (a late reply to an
    // earlier request), so the next reply read is the next request's.
    virtual void discardInput() = 0;
    // Hands the bytes over for sending; false, with the reason, when the link is gone.
    virtual bool send(std::span<const std::uint8_t> bytes, std::string& reason) = 0;
    // The bytes that have arrived, waiting for the first until the deadline;
    // returns at once on Ctrl+C.
    virtual Received receive(Deadline deadline) = 0;
};

}  // namespace kestrova::client
