// Judging one assembled buffer (Process_serial_tcp_receive), checked against a
// reference of what each kind of buffer must leave in the window, the log, the
// reply time-out and the counts.
//
// Input: [pending command] [flags] [window value] [buffer bytes ...]
//   flags bit 0: a "Read State" went out first, so the reply time-out is armed
//   flags bit 1: the bytes past the count are left from earlier (0xEE), not zero bytes
//   flags bit 2: the count is 300 + the next big-endian word and no bytes are held
//                (what a TCP read that found that many waiting could leave)
//   window value: the new ID box (sp), and the baud choice as value % 8 - 1
//   buffer bytes: up to 300, copied to RxBuffer[0..n) with RxCount = n
#include "byte_reader.h"
#include "fuzz_check.h"
#include "testing/protocol_rig.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

using namespace kestrova;
using namespace kestrova::fuzz;
using RecordingConsole = kestrova::testing::ProtocolRig;

namespace {

// Texts the protocol never writes, so any change to them shows.
const std::string kEarlierStatus = "earlier status";
const std::string kEarlierReceived = "earlier reply";
const std::string kEarlierVersion = "earlier version";

using Buffer = std::array<std::uint8_t, protocol::kRxBufferSize>;

// The reference's own hex forms, not the codec's.
std::string hexPairs(std::span<const std::uint8_t> bytes, bool spaceAfterLast)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Bytes 68 16 give "68 16" without the trailing space and "68 16 " with it; no bytes give an
    // empty string either way.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && !spaceAfterLast) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
        if (spaceAfterLast) out += ' ';
    }
    return out;
}

std::string latin1VersionText(const Buffer& b)
{
    std::string out;
    // The window is fixed at bytes 4 to 19 and ends early only at a zero byte. It does not look at
    // the frame length, so after a short reply the bytes beyond the frame count too.
    for (std::size_t i = 4; i < 20 && b[i] != 0; ++i) {
        if (b[i] < 0x80) {
            out += static_cast<char>(b[i]);
        } else {
            // Latin-1 values from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (b[i] >> 6));
            out += static_cast<char>(0x80 | (b[i] & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> errorStatusText(std::uint8_t status)
{
    switch (status) {
    case 0x80: return "Length Error!";
    case 0x81: return "XOR Error!";
    case 0x82: return "Invalid Command!";
    case 0x83: return "Parameter Error!";
    // No text means that the status line must stay as it was, which differs from expecting an
    // empty one.
    default: return std::nullopt;
    }
}

// What the window showed before the judgment.
struct Snapshot {
    std::string status, received, version;
    std::vector<std::string> log;
    std::array<bool, 8> boxes{};
    int deviceId = 0;
    int serialBaudChoice = 0;
    std::size_t baudChanges = 0;
    bool timeOutArmed = false;

    static Snapshot of(RecordingConsole& c)
    {
        // The values follow the declaration order of the fields, so a new or moved field needs the
        // same change here. Strings, log and boxes are copied, which keeps them unaffected by the
        // judgment.
        return {c.view.status,         c.view.receivedData, c.view.versionText,
                c.view.log,            c.view.stateBoxes,   c.view.deviceIdValue,
                c.view.serialBaudChoice, c.link.baudIndices.size(), c.transactions.Timer1.Enabled()};
    }
};

// Works out the expected window from the snapshot and the pending command, then compares every
// part, so an action that also touches a box belonging to another command is caught.
void checkActionOnStatusZero(RecordingConsole& c, const Snapshot& before, const Buffer& b, std::uint8_t pending,
                             int windowValue)
{
    auto& v = c.view;
    const bool setsId = pending == protocol::cmdSetId;
    const bool setsBaud = pending == protocol::cmdSetBaudrate;
    const bool readsVersion = pending == protocol::cmdReadVersion;
    const bool readsState = pending == protocol::cmdReadState;

    std::string status = before.status;
    switch (pending) {
    case protocol::cmdSetId: status = "Set ID Successful!"; break;
    case protocol::cmdSetBaudrate: status = "Set Baudrate Successful!"; break;
    case protocol::cmdRelaysOn: status = "On Relay Successful!"; break;
    case protocol::cmdRelaysOff: status = "Off Relay Successful!"; break;
    case protocol::cmdReadState: status = "Read ok!"; break;
    // Reading the version and unknown codes have no status text, so the earlier line must survive.
    default: break;
    }
    FUZZ_CHECK(v.status == status, "status line after a status-0 reply");

    FUZZ_CHECK(v.deviceIdValue == (setsId ? std::min(windowValue, 254) : before.deviceId), "device ID box");
    // Ranges from -1 to 6, for example 0 gives -1 and 15 gives 6. It must stay the same formula as
    // the one that fills the baud choice before the judgment.
    const int baudChoice = windowValue % 8 - 1;
    FUZZ_CHECK(v.serialBaudChoice == (setsBaud ? baudChoice : before.serialBaudChoice), "serial rate list");
    FUZZ_CHECK(c.link.baudIndices.size() == before.baudChanges + (setsBaud ? 1 : 0), "serial rate changes");
    // back() needs a non-empty list, which the size check just above guarantees by aborting
    // otherwise.
    if (setsBaud) FUZZ_CHECK(c.link.baudIndices.back() == baudChoice, "serial rate index");

    FUZZ_CHECK(v.versionText == (readsVersion ? latin1VersionText(b) : before.version), "version label");

    std::array<bool, 8> boxes = before.boxes;
    if (readsState) {
        // A clear bit means ticked. The first four boxes are only ever ticked here and otherwise
        // keep their earlier value, while the last four follow their bit both ways. With b[4] =
        // 0x0E box 0 is ticked and 1 to 3 stay; with b[5] = 0x0D box 5 is ticked and 4, 6 and 7
        // are cleared.
        for (int n = 0; n < 4; ++n) {
            if (!(b[4] >> n & 1)) boxes[static_cast<std::size_t>(n)] = true;
            boxes[static_cast<std::size_t>(4 + n)] = !(b[5] >> n & 1);
        }
    }
    FUZZ_CHECK(v.stateBoxes == boxes, "state boxes");
}

void checkNothingShown(RecordingConsole& c, const Snapshot& before)
{
    FUZZ_CHECK(c.view.status == before.status, "status line left alone");
    FUZZ_CHECK(c.view.receivedData == before.received, "received data left alone");
    FUZZ_CHECK(c.view.log == before.log, "log left alone");
}

// Leaves the log out of the comparison, so callers must check it themselves.
void checkOnlyTheLogChanged(RecordingConsole& c, const Snapshot& before)
{
    FUZZ_CHECK(c.view.status == before.status, "status line left alone");
    FUZZ_CHECK(c.view.receivedData == before.received, "received data left alone");
    FUZZ_CHECK(c.view.versionText == before.version, "version label left alone");
    FUZZ_CHECK(c.view.stateBoxes == before.boxes, "state boxes left alone");
    FUZZ_CHECK(c.view.deviceIdValue == before.deviceId, "device ID left alone");
    FUZZ_CHECK(c.link.baudIndices.size() == before.baudChanges, "serial rate left alone");
}

void checkJudgment(RecordingConsole& c, const Snapshot& before, const Buffer& b, int count, std::uint8_t pending,
                   int windowValue)
{
    const auto& s = c.state;
    const bool armed = c.transactions.Timer1.Enabled();

    // This case has to come first: the later ones index b[count - 1], which lies outside the
    // 300-byte array once count exceeds 300.
    if (count >= protocol::kRxBufferSize) {
        checkNothingShown(c, before);
        checkOnlyTheLogChanged(c, before);
        FUZZ_CHECK(!armed && s.RxFrameLength == 0, "an oversized count stops the time-out");
        FUZZ_CHECK(s.RxCount == 0 || s.RxCount == count, "an oversized count is left or emptied");
        return;
    }

    // The max keeps a negative count from turning into a huge unsigned length.
    const auto held = std::span(b).first(static_cast<std::size_t>(std::max(count, 0)));
    // Testing count > 0 first protects the index count - 1. One byte cannot be both 0x68 and 0x16,
    // so a candidate has at least two bytes.
    const bool candidate = count > 0 && b[0] == 0x68 && b[static_cast<std::size_t>(count - 1)] == 0x16;
    if (!candidate) {
        const bool textLine = count >= 2 && b[static_cast<std::size_t>(count - 2)] == 0x0D &&
                              b[static_cast<std::size_t>(count - 1)] == 0x0A;
        const bool block = count > 0 && b[0] == 0xA5 && b[static_cast<std::size_t>(count - 1)] == 0x5A;
        std::vector<std::string> log = before.log;
        // The dump ends in a space, unlike the echo of a good reply: 41 0D 0A is logged as "41 0D
        // 0A ".
        if (textLine || block) log.push_back(hexPairs(held, true));
        FUZZ_CHECK(c.view.log == log, "a non-frame is dumped exactly when it is a text line or a block");
        checkOnlyTheLogChanged(c, before);
        // Bytes that are neither a text line nor a block stay counted, so the judgment itself must
        // not empty them.
        FUZZ_CHECK(s.RxCount == (textLine || block ? 0 : count), "count after a non-frame");
        FUZZ_CHECK(!armed && s.RxFrameLength == 0, "a non-frame stops the time-out");
        return;
    }

    FUZZ_CHECK(s.RxCount == 0, "a candidate empties the buffer");
    std::uint8_t sum = 0;
    // The range takes in the check byte just before the end byte, so a correct frame sums to zero.
    // For 68 01 00 00 01 16 the sum is 01 ^ 00 ^ 00 ^ 01 = 0, and b[3] + 6 = 6 matches the count.
    for (int i = 1; i + 1 < count; ++i) sum ^= b[static_cast<std::size_t>(i)];
    const bool wellFormed = count >= 6 && sum == 0 && b[3] + 6 == count;
    if (!wellFormed || b[2] != 0) {
        // The status byte is believed only in a well-formed frame. There 0x81 expects "XOR
        // Error!", while 0x84, or any malformed frame, expects the earlier status line.
        const auto error = wellFormed ? errorStatusText(b[2]) : std::nullopt;
        FUZZ_CHECK(c.view.status == error.value_or(before.status), "status after a failed candidate or an error");
        FUZZ_CHECK(c.view.receivedData == before.received && c.view.log == before.log, "no echo");
        FUZZ_CHECK(armed == before.timeOutArmed, "a failed candidate or an error leaves the time-out as it was");
        FUZZ_CHECK(s.RxFrameLength == count, "frame length kept after a failed candidate");
        return;
    }

    const std::string echo = hexPairs(held, false);
    FUZZ_CHECK(c.view.receivedData == echo, "echo in received data");
    FUZZ_CHECK(c.view.log.size() == before.log.size() + 1 && c.view.log.back() == echo, "echo in the log");
    checkActionOnStatusZero(c, before, b, pending, windowValue);
    FUZZ_CHECK(!armed && s.RxFrameLength == 0, "a good reply stops the time-out");
}

}  // namespace

// Sets up one console, copies its buffer and window, runs a single judgment and compares the
// result with the reference. Missing header bytes read as zero, so empty input judges an empty
// buffer with pending code 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in({data, size});
    const std::uint8_t pending = in.byte();
    const std::uint8_t flags = in.byte();
    const int windowValue = in.byte();

    int count = 0;
    std::unique_ptr<std::uint8_t[]> held;
    if (flags & 4) {
        // Gives 300 to 65835. held stays null, so nothing is copied and the buffer keeps its fill.
        count = protocol::kRxBufferSize + in.word();
    } else {
        // Input beyond 300 bytes is ignored; exactly 300 bytes already fall under the oversized
        // case.
        const auto bytes = in.take(protocol::kRxBufferSize);
        held = std::make_unique<std::uint8_t[]>(bytes.size());
        std::memcpy(held.get(), bytes.data(), bytes.size());
        count = static_cast<int>(bytes.size());
    }

    auto c = std::make_unique<RecordingConsole>();
    c->view.status = kEarlierStatus;
    c->view.receivedData = kEarlierReceived;
    c->view.versionText = kEarlierVersion;
    c->view.newIdValue = windowValue;
    c->view.baudChoiceValue = windowValue % 8 - 1;
    if (flags & 1) c->command(protocol::cmdReadState, 0);
    // Must follow the command above, which records its own code as pending and would overwrite the
    // one from the input.
    c->state.PendingCommand = pending;
    if (flags & 2) c->state.RxBuffer.fill(0xEE);
    // Copied after the fill, so 0xEE remains only past the count, where a read beyond the held
    // bytes shows up in the result.
    if (held) std::copy(held.get(), held.get() + count, c->state.RxBuffer.begin());
    c->state.RxCount = count;

    const Buffer buffer = c->state.RxBuffer;
    // Taken after the optional command, so whatever that wrote to the window or armed belongs to
    // the earlier state and is not blamed on the judgment.
    const Snapshot before = Snapshot::of(*c);
    c->transactions.Process_serial_tcp_receive();

    FUZZ_CHECK(c->state.RxBuffer == buffer, "the judgment never writes the buffer");
    checkJudgment(*c, before, buffer, count, pending, windowValue);

    // The assembly empties the buffer after the judgment; an armed time-out
    // then writes "time out!" one out time later, a stopped one nothing.
    c->state.RxCount = 0;
    const bool armed = c->transactions.Timer1.Enabled();
    const std::string status = c->view.status;
    // This function has not moved the clock since the command, so one whole out time is enough to
    // reach an armed tick.
    c->platform.advance(c->view.outTimeValue);
    FUZZ_CHECK(c->view.status == (armed ? std::string(protocol::kTimeOut) : status), "time-out after the judgment");
    return 0;
}
