// board-sim's request side: the receiver that cuts a link's bytes into frames,
// and the board that answers them, fed any sequence of chunks and quiet gaps.
// Checked: every byte comes out once and in order, frames and cut-offs keep the
// receiver's rules, every reply is a well-formed frame with the status the
// request earns, and the board's state stays in range.
//
// Input: [gap] [inputs] then a script of steps, each an op byte (taken % 4):
//   0 [n] [n bytes]   a chunk arrives now (an exact-size copy)
//   1 [ms]            the clock moves by ms
//   2                 the receiver's gap check runs now
//   3 [status]        every frame is answered with this status, 0xFF: no longer
// gap: the quiet time that cuts a partial frame off, in ms; 0 never cuts.
// inputs: the board's active inputs (low four bits).
#include "byte_reader.h"
#include "fuzz_check.h"

#include "tools/board-sim/board.h"
#include "protocol/frame_codec.h"
#include "tools/board-sim/request_receiver.h"

#include <algorithm>
#include <memory>

using namespace kestrova;
using namespace kestrova::boardsim;
using kestrova::fuzz::ByteReader;

namespace {

constexpr std::size_t kLongestFrame = 255 + protocol::kFrameOverhead;

bool sameState(const BoardState& a, const BoardState& b)
{
    return a.id == b.id && a.baudIndex == b.baudIndex && a.relays == b.relays && a.inputs == b.inputs &&
           a.version == b.version;
}

// The status the board owes a request addressed to it, by its rules' order.
std::uint8_t statusOwed(std::span<const std::uint8_t> frame)
{
    const std::size_t len = frame[3];
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i + 1 < frame.size(); ++i) sum ^= frame[i];
    const std::uint8_t code = frame[2];
    const bool known = code == cmdSetId || code == cmdSetBaudrate || code == cmdRelaysOn || code == cmdRelaysOff ||
                       code == cmdReadVersion || code == cmdReadState;
    if (len + protocol::kFrameOverhead != frame.size()) return statusLengthError;
    if (sum != 0) return statusXorError;
    if (!known) return statusInvalidCommand;
    if (len != 1) return statusLengthError;
    if (code == cmdSetId && frame[4] > 254) return statusParameterError;
    if (code == cmdSetBaudrate && frame[4] >= kBaudRates.size()) return statusParameterError;
    return statusOk;
}

struct Line {
    explicit Line(std::int64_t gap) : gapMs(gap), receiver(gap) {}

    std::int64_t gapMs;
    RequestReceiver receiver;
    Board board;
    std::optional<std::uint8_t> forcedStatus;
    std::int64_t now = 0;
    std::int64_t lastBytesAt = 0;
    std::vector<std::uint8_t> fed;  // every byte received
    std::size_t emitted = 0;        // how many of them have come out

    void feed(std::span<const std::uint8_t> bytes)
    {
        const auto items = receiver.feed(bytes, now);
        fed.insert(fed.end(), bytes.begin(), bytes.end());
        take(items);  // a cut-off among them fell due before these bytes
        if (!bytes.empty()) lastBytesAt = now;
        checkDeadline();
    }

    void expire()
    {
        take(receiver.expire(now));
        checkDeadline();
    }

    void checkDeadline() const
    {
        const auto due = receiver.deadline();
        if (!due) return;
        FUZZ_CHECK(gapMs > 0, "no deadline without a gap");
        FUZZ_CHECK(*due == lastBytesAt + gapMs, "a partial frame is cut off one gap after the last bytes");
    }

    void take(const std::vector<Received>& items)
    {
        for (const Received& item : items) {
            const auto& b = item.bytes;
            FUZZ_CHECK(!b.empty(), "no empty item");
            // The bytes come out in the order they went in, each once.
            FUZZ_CHECK(b.size() <= fed.size() - emitted &&
                           std::equal(b.begin(), b.end(), fed.begin() + static_cast<std::ptrdiff_t>(emitted)),
                       "bytes come out once and in order");
            emitted += b.size();

            if (item.kind == Received::Kind::Noise) continue;
            FUZZ_CHECK(b.front() == protocol::kFrameStart, "a frame or a cut-off begins with 0x68");
            FUZZ_CHECK(b.size() < 4 || b.size() <= b[3] + protocol::kFrameOverhead, "never longer than its LEN");
            const bool complete = b.size() >= 4 && b.size() == b[3] + protocol::kFrameOverhead;
            const bool judgeable = b.size() >= protocol::kMinFrameLength && b.back() == protocol::kFrameEnd;
            if (!complete) {
                FUZZ_CHECK(gapMs > 0 && now - lastBytesAt >= gapMs, "cut off only after a quiet gap");
            }
            if (item.kind == Received::Kind::Dropped) {
                FUZZ_CHECK(!complete && !judgeable, "only an unjudgeable partial frame is dropped");
                continue;
            }
            FUZZ_CHECK(judgeable && b.size() <= kLongestFrame, "a frame is 6..261 bytes and ends with 0x16");
            answer(b);
        }
    }

    void answer(std::span<const std::uint8_t> frame)
    {
        const BoardState before = board.state;
        const Answer a = board.answer(frame, forcedStatus);
        const BoardState& after = board.state;
        FUZZ_CHECK(after.id <= 254 && after.baudIndex < kBaudRates.size() && after.relays <= 0x0F &&
                       after.inputs == before.inputs && after.version == before.version,
                   "board state in range");

        FUZZ_CHECK(a.addressed == (frame[1] == before.id), "answers exactly the frames for its ID");
        if (!a.addressed) {
            FUZZ_CHECK(a.reply.empty() && !a.newBaudIndex && sameState(before, after), "another ID: nothing");
            return;
        }
        const auto& r = a.reply;
        FUZZ_CHECK(protocol::isWellFormedReply(r), "every reply is a well-formed frame");
        FUZZ_CHECK(r[1] == before.id, "the reply carries the ID the request went to");

        const std::uint8_t status = forcedStatus ? *forcedStatus : statusOwed(frame);
        FUZZ_CHECK(r[2] == status, "the status the request earns");
        if (forcedStatus || status != statusOk) {
            FUZZ_CHECK(r.size() == protocol::kMinFrameLength, "a forced or error reply has no data");
            FUZZ_CHECK(sameState(before, after) && !a.newBaudIndex, "a forced or error reply carries nothing out");
            return;
        }

        const std::uint8_t code = frame[2];
        const std::uint8_t data = frame[4];
        FUZZ_CHECK(a.newBaudIndex.has_value() == (code == cmdSetBaudrate), "only 0xA1 switches the line");
        switch (code) {
        case cmdSetId: FUZZ_CHECK(after.id == data, "new ID"); break;
        case cmdSetBaudrate: FUZZ_CHECK(after.baudIndex == data && *a.newBaudIndex == data, "new rate"); break;
        case cmdRelaysOn: FUZZ_CHECK(after.relays == (before.relays | (data & 0x0F)), "relays on"); break;
        case cmdRelaysOff: FUZZ_CHECK(after.relays == (before.relays & ~data & 0x0F), "relays off"); break;
        case cmdReadVersion:
            FUZZ_CHECK(r.size() == 22 && std::equal(after.version.begin(), after.version.end(), r.begin() + 4),
                       "version reply");
            break;
        case cmdReadState:
            FUZZ_CHECK(r.size() == 8 && r[4] == static_cast<std::uint8_t>(~after.inputs | 0xF0) &&
                           r[5] == static_cast<std::uint8_t>(~after.relays | 0xF0),
                       "state reply, active-low");
            break;
        }
        if (code != cmdReadVersion && code != cmdReadState) FUZZ_CHECK(r.size() == 6, "no data in the reply");
        if (code != cmdSetId) FUZZ_CHECK(after.id == before.id, "ID kept");
    }

    // Every byte fed has come out (checked as it does), or waits as one partial frame.
    void checkConservation() const
    {
        const std::size_t waiting = fed.size() - emitted;
        FUZZ_CHECK(waiting < kLongestFrame, "at most one partial frame waits");
        if (waiting > 0) FUZZ_CHECK(fed[emitted] == protocol::kFrameStart, "a partial frame begins with 0x68");
        FUZZ_CHECK((waiting > 0 && gapMs > 0) == receiver.deadline().has_value(), "a partial frame has a deadline");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in({data, size});
    auto line = std::make_unique<Line>(in.byte());
    line->board.state.inputs = in.byte() & 0x0F;

    while (!in.done()) {
        switch (in.byte() % 4) {
        case 0: {
            const auto bytes = in.take(in.byte());
            const auto chunk = std::make_unique<std::uint8_t[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), chunk.get());
            line->feed({chunk.get(), bytes.size()});
            break;
        }
        case 1: line->now += in.byte(); break;
        case 2: line->expire(); break;
        case 3: {
            const std::uint8_t status = in.byte();
            line->forcedStatus = status == 0xFF ? std::nullopt : std::optional<std::uint8_t>(status);
            break;
        }
        }
        line->checkConservation();
    }

    // After a quiet gap nothing is left waiting.
    if (line->gapMs > 0) {
        line->now += line->gapMs;
        line->expire();
        line->checkConservation();
        FUZZ_CHECK(line->emitted == line->fed.size(), "a quiet gap leaves nothing waiting");
    }
    return 0;
}
