// The incremental reply reader (protocol/reply_reader.h) on any byte stream,
// cut into chunks any way.
//
// Input: [cut seed] [stream bytes ...]
//   cut seed: the chunk sizes, 1 + (seed * chunk number) % 64 bytes each
// Checks: every frame handed out is well-formed and is the next stretch of the
// stream after the previous one; the frames do not depend on the cuts (the
// stream fed byte by byte gives the same); the reader never holds a whole
// longest frame (261 bytes); after 261 bytes of noise it holds nothing and a
// reply that follows comes out.
#include "protocol/frame_codec.h"
#include "protocol/reply_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using kestrova::protocol::ReplyReader;
using Frame = ReplyReader::Frame;

void check(bool holds, const char* what)
{
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

constexpr std::size_t kLongestFrame = 255 + kestrova::protocol::kFrameOverhead;

std::vector<Frame> feedInChunks(ReplyReader& reader, std::span<const std::uint8_t> stream, unsigned seed)
{
    std::vector<Frame> frames;
    std::size_t at = 0;
    for (unsigned n = 1; at < stream.size(); ++n) {
        const std::size_t size = std::min<std::size_t>(1 + (seed * n) % 64, stream.size() - at);
        for (auto& f : reader.feed(stream.subspan(at, size))) frames.push_back(std::move(f));
        check(reader.heldBytes() < kLongestFrame, "holds less than a longest frame");
        at += size;
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned seed = data[0];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    ReplyReader reader;
    const std::vector<Frame> frames = feedInChunks(reader, stream, seed);

    // Each frame well-formed, found in the stream after the previous one.
    auto from = stream.begin();
    for (const Frame& f : frames) {
        check(kestrova::protocol::isWellFormedReply(f), "every frame handed out is well-formed");
        const auto found = std::search(from, stream.end(), f.begin(), f.end());
        check(found != stream.end(), "every frame is a stretch of the stream, in order");
        from = found + static_cast<std::ptrdiff_t>(f.size());
    }

    ReplyReader byteByByte;
    std::vector<Frame> single;
    for (std::uint8_t b : stream)
        for (auto& f : byteByByte.feed(std::span(&b, 1))) single.push_back(std::move(f));
    check(single == frames, "the frames do not depend on how the stream is cut");

    const std::vector<std::uint8_t> noise(kLongestFrame, 0x00);
    check(reader.feed(noise).empty() && reader.heldBytes() == 0, "noise after a longest frame's length clears it");
    const std::uint8_t reply[] = {0x68, 0x01, 0x00, 0x00, 0x01, 0x16};
    const auto after = reader.feed(reply);
    check(after.size() == 1 && std::ranges::equal(after[0], reply), "a reply after the noise comes out");
    return 0;
}
