#pragma once
// Picks the board's replies out of a byte stream as the bytes arrive: a frame
// is complete as soon as its last byte is in (start byte, LEN + 6 bytes), with
// no assembly window. Bytes before a start byte are skipped. A candidate that
// breaks a rule of isWellFormedReply (bad checksum, wrong end byte) is no
// frame: its start byte is given up and the search goes on after it, so a
// stray 0x68 in noise cannot hide a reply that follows. Plain C++.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrova::protocol {

class ReplyReader {
public:
    using Frame = std::vector<std::uint8_t>;

    // Takes the next bytes of the stream; returns the well-formed frames they
    // complete, in the order they completed.
    std::vector<Frame> feed(std::span<const std::uint8_t> bytes);

    // Forgets every byte held (before a new request).
    void reset();

    // Candidates given up since the last reset because a rule failed.
    std::size_t rejectedCandidates() const { return rejected_; }
    // Bytes held: at most the longest frame (LEN 255) plus what a chunk brings.
    std::size_t heldBytes() const { return held_.size(); }

private:
    struct Candidate {
        std::size_t start;      // offset in held_
        std::size_t length = 0; // LEN + 6 once the LEN byte is in, 0 before
    };

    // Takes one byte; true when it completed a frame, left in `frame`.
    bool take(std::uint8_t byte, Frame& frame);
    void dropBefore(std::size_t offset);

    std::vector<std::uint8_t> held_;
    std::vector<Candidate> candidates_;  // by start offset
    std::size_t rejected_ = 0;
};

}  // namespace kestrova::protocol
