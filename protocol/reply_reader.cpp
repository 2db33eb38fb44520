#include "protocol/reply_reader.h"

#include "protocol/frame_codec.h"

#include <algorithm>

namespace kestrova::protocol {

namespace {
constexpr std::size_t kLengthOffset = 3;
}  // namespace

std::vector<ReplyReader::Frame> ReplyReader::feed(std::span<const std::uint8_t> bytes)
{
    std::vector<Frame> frames;
    Frame frame;
    for (std::uint8_t b : bytes)
        if (take(b, frame)) frames.push_back(std::move(frame));
    return frames;
}

void ReplyReader::reset()
{
    held_.clear();
    candidates_.clear();
    rejected_ = 0;
}

bool ReplyReader::take(std::uint8_t byte, Frame& frame)
{
    if (byte == kFrameStart) candidates_.push_back({held_.size()});
    if (candidates_.empty()) return false;  // noise before any start byte is never held
    held_.push_back(byte);

    // Every candidate whose last byte this is gets judged, earliest start first.
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        const std::size_t have = held_.size() - it->start;
        if (it->length == 0 && have == kLengthOffset + 1)
            it->length = std::size_t{held_[it->start + kLengthOffset]} + kFrameOverhead;
        if (it->length == 0 || have < it->length) {
            ++it;
            continue;
        }
        const auto bytes = std::span(held_).subspan(it->start, it->length);
        if (isWellFormedReply(bytes)) {
            frame.assign(bytes.begin(), bytes.end());
            // Whatever started before it never completed; whatever started
            // inside it was part of it.
            held_.clear();
            candidates_.clear();
            return true;
        }
        ++rejected_;
        it = candidates_.erase(it);
    }
    dropBefore(candidates_.empty() ? held_.size() : candidates_.front().start);
    return false;
}

void ReplyReader::dropBefore(std::size_t offset)
{
    if (offset == 0) return;
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(offset));
    for (Candidate& c : candidates_) c.start -= offset;
}

}  // namespace kestrova::protocol
