/*
 * Turns one reply into a timed list of byte chunks, bent by the fault switches. planReply has
 * message build one copy of everything to send, garbage and flood included, and appendSplit then
 * cuts that copy into chunks with offsets. With twice on, the same copy is scheduled again, so its
 * random bytes are drawn once and repeated. The random source is the one thing changed outside the
 * result, so each call moves it on for the next.
 */
#include "tools/board-sim/reply_faults.h"

#include "protocol/frame_codec.h"

#include <algorithm>
#include <cstdio>

namespace kestrova::boardsim {

namespace {

std::uint8_t randomByte(Random& random)
{
    return static_cast<std::uint8_t>(random() & 0xFF);
}

std::string hexByte(std::uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

void append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> flood(const FaultSwitches& faults, Random& random)
{
    // floodBytes must be above zero here, as a negative count would become a huge size in the
    // cast; both calls in message test this first.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(faults.floodBytes));
    for (auto& b : bytes) b = faults.floodByte ? *faults.floodByte : randomByte(random);
    return bytes;
}

std::vector<std::uint8_t> message(const FaultSwitches& faults, std::span<const std::uint8_t> reply, Random& random)
{
    std::vector<std::uint8_t> out;
    // Returns before the garbage and the flood, so noReply silences those too and draws nothing
    // from random. planReply takes the empty result to mean that there is nothing to schedule.
    if (faults.noReply) return out;
    // Garbage never holds a start byte, so it cannot be taken for a frame.
    for (int i = 0; i < faults.garbageBytes; ++i) {
        std::uint8_t b = randomByte(random);
        while (b == protocol::kFrameStart) b = randomByte(random);
        out.push_back(b);
    }
    if (faults.floodBytes > 0 && faults.floodBefore) append(out, flood(faults, random));
    // With floodBefore the flood is already in out, and the text line follows it. Without
    // floodBefore a text line suppresses the flood altogether.
    if (faults.textLine) {
        append(out, std::span(reinterpret_cast<const std::uint8_t*>(faults.textLine->data()), faults.textLine->size()));
        out.push_back(0x0D);
        out.push_back(0x0A);
    } else if (faults.floodBytes > 0 && !faults.floodBefore) {
        append(out, flood(faults, random));
    } else {
        append(out, reply);
    }
    return out;
}

// Appends the copy in near-equal chunks, the first ones one byte longer;
// returns the offset of the last chunk.
std::int64_t appendSplit(ReplyPlan& plan, const std::vector<std::uint8_t>& copy, std::int64_t startMs,
                         const FaultSwitches& faults)
{
    // At least one chunk and at most one per byte, so that no chunk is empty: 3 bytes with
    // splitChunks 10 give 3 chunks. The inner max keeps the upper bound from falling below the
    // lower one, which std::clamp does not allow.
    const std::size_t count = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(faults.splitChunks, 1)), 1,
                                                      std::max<std::size_t>(copy.size(), 1));
    // 10 bytes in 4 chunks give base 2 and longer 2, so the sizes are 3, 3, 2, 2.
    const std::size_t base = copy.size() / count;
    const std::size_t longer = copy.size() % count;
    std::size_t from = 0;
    std::int64_t at = startMs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = base + (i < longer ? 1 : 0);
        at = startMs + static_cast<std::int64_t>(i) * faults.splitGapMs;
        plan.chunks.push_back({at, std::vector<std::uint8_t>(copy.begin() + static_cast<std::ptrdiff_t>(from),
                                                             copy.begin() + static_cast<std::ptrdiff_t>(from + size))});
        from += size;
    }
    return at;
}

}  // namespace

ReplyPlan planReply(const FaultSwitches& faults, std::span<const std::uint8_t> reply, Random& random)
{
    ReplyPlan plan;
    // Set even when nothing goes out, so that a baud change or close tied to doneAtMs still has a
    // time.
    plan.doneAtMs = faults.delayMs;
    const std::vector<std::uint8_t> copy = message(faults, reply, random);
    if (copy.empty()) return plan;
    plan.doneAtMs = appendSplit(plan, copy, faults.delayMs, faults);
    // The doneAtMs on the right is still that of the first copy. With delay 100, split 3,
    // split-gap 50 and twice-gap 20 the chunks go out at 100, 150, 200 and then 220, 270, 320, and
    // doneAtMs ends at 320.
    if (faults.twice) plan.doneAtMs = appendSplit(plan, copy, plan.doneAtMs + faults.twiceGapMs, faults);
    return plan;
}

std::string FaultSwitches::describe() const
{
    std::string out;
    auto add = [&out](const std::string& part) {
        if (!out.empty()) out += ' ';
        out += part;
    };
    if (delayMs) add("delay " + std::to_string(delayMs));
    // The gap is shown only along with a split, since it has no effect on a single chunk;
    // twice-gap below is likewise tied to twice.
    if (splitChunks > 1) add("split " + std::to_string(splitChunks) + " split-gap " + std::to_string(splitGapMs));
    if (noReply) add("no-reply");
    if (forcedStatus) add("status " + hexByte(*forcedStatus));
    if (garbageBytes) add("garbage " + std::to_string(garbageBytes));
    if (textLine) add("text-line \"" + *textLine + "\"");
    if (twice) add("twice twice-gap " + std::to_string(twiceGapMs));
    if (closeAfter) add("close-after " + std::to_string(closeAfter));
    if (floodBytes) {
        add("flood " + std::to_string(floodBytes) + (floodBefore ? " flood-before" : "") + " flood-byte " +
            (floodByte ? hexByte(*floodByte) : std::string("random")));
    }
    return out.empty() ? "none" : out;
}

}  // namespace kestrova::boardsim
