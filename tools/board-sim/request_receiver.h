#pragma once
// Cuts the bytes of one link into request frames the way the board's receiver
// does. Pure: the caller passes the time of each chunk in milliseconds.
//
//  - Bytes before a start byte 0x68 are noise and are skipped.
//  - From 0x68 on the receiver collects a frame; its 4th byte, LEN, tells the
//    length, LEN + 6. When that many bytes are in and the last is 0x16 the
//    frame is complete. When the last is not 0x16 the start byte was no frame
//    start: it is skipped and the search for 0x68 resumes in the bytes after it.
//  - A frame still incomplete when the line has been quiet for the gap time is
//    cut off there: it is judged as it stands when it holds at least 6 bytes
//    and ends with 0x16 (its LEN then does not match its length), else dropped.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kestrova::boardsim {

struct Received {
    enum class Kind {
        Frame,    // a frame to judge
        Noise,    // bytes that belong to no frame
        Dropped,  // an incomplete frame cut off by the gap
    };
    Kind kind;
    std::vector<std::uint8_t> bytes;
};

class RequestReceiver {
public:
    // gapMs 0: a partial frame waits for its remaining bytes for ever.
    explicit RequestReceiver(std::int64_t gapMs) : gapMs_(gapMs) {}

    // Takes one chunk received at nowMs. A partial frame whose gap ran out
    // before nowMs is cut off first: expire(nowMs), then append().
    std::vector<Received> feed(std::span<const std::uint8_t> bytes, std::int64_t nowMs);

    // Takes one chunk received at nowMs as the continuation of whatever is
    // pending, whenever the gap ran out: for a caller that reads the line
    // late and cuts off by expire() only once the line is known to be quiet.
    std::vector<Received> append(std::span<const std::uint8_t> bytes, std::int64_t nowMs);

    // Cuts off a partial frame whose gap has run out by nowMs.
    std::vector<Received> expire(std::int64_t nowMs);

    // When a partial frame will be cut off, if one is pending.
    std::optional<std::int64_t> deadline() const;

private:
    void takeChunk(std::span<const std::uint8_t> bytes, std::int64_t nowMs, std::vector<Received>& out);
    void take(std::uint8_t byte, std::vector<Received>& out);
    void flushNoise(std::vector<Received>& out);

    std::int64_t gapMs_;
    std::int64_t lastByteAt_ = 0;
    std::vector<std::uint8_t> partial_;
    std::vector<std::uint8_t> noise_;
};

}  // namespace kestrova::boardsim
