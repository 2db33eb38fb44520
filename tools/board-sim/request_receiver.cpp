/*
 * Sorts a byte stream into frames, noise and dropped remains, one byte at a time. take holds an
 * open frame in partial_ and stray bytes in noise_; while partial_ is empty it is searching for a
 * start byte. feed and append share takeChunk, but only feed first cuts off an overdue frame. The
 * caller's times must come from one clock, because deadline adds the gap to the time of the last
 * chunk.
 */
#include "tools/board-sim/request_receiver.h"

#include "protocol/frame_codec.h"

namespace kestrova::boardsim {

std::vector<Received> RequestReceiver::feed(std::span<const std::uint8_t> bytes, std::int64_t nowMs)
{
    std::vector<Received> out = expire(nowMs);
    takeChunk(bytes, nowMs, out);
    return out;
}

std::vector<Received> RequestReceiver::append(std::span<const std::uint8_t> bytes, std::int64_t nowMs)
{
    std::vector<Received> out;
    takeChunk(bytes, nowMs, out);
    return out;
}

void RequestReceiver::takeChunk(std::span<const std::uint8_t> bytes, std::int64_t nowMs, std::vector<Received>& out)
{
    // An empty chunk must not count as activity on the line, or it would push the deadline back.
    if (bytes.empty()) return;
    for (std::uint8_t b : bytes) take(b, out);
    flushNoise(out);
    lastByteAt_ = nowMs;
}

std::vector<Received> RequestReceiver::expire(std::int64_t nowMs)
{
    std::vector<Received> out;
    const auto due = deadline();
    if (!due || nowMs < *due) return out;
    const bool judgeable = partial_.size() >= protocol::kMinFrameLength && partial_.back() == protocol::kFrameEnd;
    out.push_back({judgeable ? Received::Kind::Frame : Received::Kind::Dropped, std::move(partial_)});
    // A moved-from vector has no guaranteed content, and an empty partial_ is what puts take back
    // into its search.
    partial_.clear();
    return out;
}

std::optional<std::int64_t> RequestReceiver::deadline() const
{
    if (partial_.empty() || gapMs_ <= 0) return std::nullopt;
    return lastByteAt_ + gapMs_;
}

void RequestReceiver::take(std::uint8_t byte, std::vector<Received>& out)
{
    if (partial_.empty()) {
        if (byte != protocol::kFrameStart) {
            noise_.push_back(byte);
            return;
        }
        // Noise goes out before the frame that follows it, which keeps the items in line order.
        flushNoise(out);
    }
    partial_.push_back(byte);
    if (partial_.size() < 4) return;
    // With LEN 2 the frame is complete at 8 bytes.
    const std::size_t expected = partial_[3] + protocol::kFrameOverhead;
    if (partial_.size() < expected) return;

    if (byte == protocol::kFrameEnd) {
        out.push_back({Received::Kind::Frame, std::move(partial_)});
        partial_.clear();
        return;
    }
    // LEN put the end byte elsewhere: the 0x68 was no frame start. Search
    // again from the byte after it. The rescan is bounded by one frame (261
    // bytes) and each pass drops at least one byte.
    std::vector<std::uint8_t> rest(partial_.begin() + 1, partial_.end());
    // The bytes after the false start were copied to rest because the loop below refills partial_
    // as it goes. A real frame among them can be found, and even completed, in this same call.
    noise_.push_back(partial_.front());
    partial_.clear();
    for (std::uint8_t b : rest) take(b, out);
}

void RequestReceiver::flushNoise(std::vector<Received>& out)
{
    if (noise_.empty()) return;
    out.push_back({Received::Kind::Noise, std::move(noise_)});
    noise_.clear();
}

}  // namespace kestrova::boardsim
