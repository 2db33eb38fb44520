// Receive assembly on the serial and the TCP path, fed any sequence of chunks,
// read events and clock moves, and checked after every step against a model of
// what the buffer must hold and when it is judged.
//
// Input: a script of steps, each an op byte (taken % 8) and its operands:
//   0 [n] [n bytes]     a serial poll finds these bytes queued
//   1 [n:2] [fill]      a serial poll finds n % 4097 copies of fill queued (the
//                       serial component's buffer holds 4096)
//   2 [n] [n bytes]     bytes arrive on the TCP connection, not yet reported
//   3 [n] [n bytes]     bytes arrive on the TCP connection and it reports them
//   4                   the TCP connection reports what is waiting
//   5 [n:2] [fill]      n copies of fill arrive on the TCP connection, not yet reported
//                       (what waits is capped a little past three times 4096)
//   6 [ms]              the clock moves by ms
//   7 [what] ...        what % 4: 0 the clock moves to the next due tick;
//                       1 [code] a command with that code goes out;
//                       2 the links go down or come back up;
//                       3 [value] the out time becomes 100 + 39 * value
// n:2 is a big-endian word.
#include "byte_reader.h"
#include "fuzz_check.h"
#include "testing/protocol_rig.h"

#include <algorithm>
#include <memory>
#include <optional>

using namespace kestrova;
using namespace kestrova::fuzz;

namespace {

constexpr int kBufferSize = protocol::kRxBufferSize;
constexpr std::size_t kSerialChunkLimit = 4096;
// Bytes waiting on the connection are capped so a long script stays fast: a
// flood that takes the assembly's 4096-byte discard loop three passes and more
// is past anything the 300-byte buffer or that loop could tell apart.
constexpr std::size_t kTcpWaitingLimit = 3 * 4096 + 1;

// What the assembly must hold: the gathering rules, without timers.
struct AssemblyModel {
    std::array<std::uint8_t, kBufferSize> buffer{};
    int count = 0;
    std::optional<std::int64_t> judgedAt;  // the pending judgment's time

    void startWindow(std::int64_t now)
    {
        if (!judgedAt) judgedAt = now + protocol::kAssemblyWindowMs;
    }

    void serialChunk(std::span<const std::uint8_t> chunk, std::int64_t now)
    {
        for (std::uint8_t b : chunk) {
            buffer[static_cast<std::size_t>(count)] = b;
            if (++count == kBufferSize) {
                count = 0;  // the 300th byte empties it; the rest is dropped, no window starts
                return;
            }
        }
        startWindow(now);
    }

    void tcpRead(std::span<const std::uint8_t> waiting, std::int64_t now)
    {
        std::copy(waiting.begin(), waiting.end(), buffer.begin());
        count = static_cast<int>(waiting.size());
        startWindow(now);
    }

    // 300 or more waiting: none of it is held, and no window starts.
    void tcpFlood() { count = 0; }

    void clockReached(std::int64_t now)
    {
        if (judgedAt && *judgedAt <= now) {
            count = 0;
            judgedAt.reset();
        }
    }
};

struct Rig {
    testing::ProtocolRig console;
    testing::QueuedSerialSource& serial = console.serial;
    testing::QueuedTcpSource& tcp = console.tcp;
    AssemblyModel model;

    std::int64_t now() const { return console.platform.now(); }

    std::size_t tcpRoom() const { return kTcpWaitingLimit - std::min(kTcpWaitingLimit, tcp.waiting().size()); }
    void arrive(std::span<const std::uint8_t> bytes) { tcp.arrive(bytes.first(std::min(tcpRoom(), bytes.size()))); }
    void arrive(std::size_t count, std::uint8_t fill) { tcp.arrive(std::min(tcpRoom(), count), fill); }

    void serialPoll(std::span<const std::uint8_t> chunk)
    {
        serial.queue(chunk);
        console.assembly.Comm1ReceiveData(serial);
        model.serialChunk(chunk, now());
        checkSerialCount();
    }

    void serialFlood(std::size_t count, std::uint8_t fill)
    {
        serial.queue(count, fill);
        console.assembly.Comm1ReceiveData(serial);
        // More than 300 bytes overflow the buffer within their first 300, so
        // the model needs no more of them.
        std::array<std::uint8_t, kBufferSize> head;
        head.fill(fill);
        model.serialChunk(std::span(head).first(std::min(count, head.size())), now());
        checkSerialCount();
    }

    void checkSerialCount() const
    {
        FUZZ_CHECK(console.state.RxCount >= 0 && console.state.RxCount < kBufferSize,
                   "0 <= RxCount < 300 after a serial chunk");
    }

    void tcpRead()
    {
        // The model needs the bytes only when fewer than the buffer's size wait.
        const std::size_t count = tcp.waiting().size();
        std::array<std::uint8_t, kBufferSize> head;
        std::copy_n(tcp.waiting().begin(), std::min(count, head.size()), head.begin());
        console.assembly.ClientSocket1Read(tcp);
        if (count < head.size())
            model.tcpRead(std::span(head).first(count), now());
        else
            model.tcpFlood();
        FUZZ_CHECK(tcp.waiting().empty(), "a read event takes every waiting byte off the connection");
    }

    void advance(std::int64_t ms)
    {
        const std::int64_t target = now() + ms;
        console.platform.advance(ms);
        model.clockReached(target);
    }

    void check() const
    {
        const auto& s = console.state;
        FUZZ_CHECK(s.RxCount >= 0 && s.RxCount < kBufferSize, "0 <= RxCount < 300");
        FUZZ_CHECK(s.RxCount == model.count, "RxCount as the gathering rules say");
        FUZZ_CHECK(std::equal(s.RxBuffer.begin(), s.RxBuffer.begin() + s.RxCount, model.buffer.begin()),
                   "the bytes held as the gathering rules say");
        FUZZ_CHECK(console.assembly.Timer2.Enabled() == model.judgedAt.has_value(), "assembly timer runs while a window is open");
        if (model.judgedAt) {
            FUZZ_CHECK(console.assembly.Timer2.Interval() == protocol::kAssemblyWindowMs, "assembly window is 100 ms");
            FUZZ_CHECK(*model.judgedAt > now(), "a due judgment has run");
        }
    }
};

void step(Rig& rig, ByteReader& in)
{
    switch (in.byte() % 8) {
    case 0: rig.serialPoll(in.take(in.byte())); break;
    case 1: {
        const std::size_t n = in.word() % (kSerialChunkLimit + 1);
        rig.serialFlood(n, in.byte());
        break;
    }
    case 2: rig.arrive(in.take(in.byte())); break;
    case 3:
        rig.arrive(in.take(in.byte()));
        rig.tcpRead();
        break;
    case 4: rig.tcpRead(); break;
    case 5: {
        const std::size_t n = in.word();
        rig.arrive(n, in.byte());
        break;
    }
    case 6: rig.advance(in.byte()); break;
    case 7:
        switch (in.byte() % 4) {
        case 0:
            if (const std::int64_t due = rig.console.platform.nextTickAt(); due >= 0) rig.advance(due - rig.now());
            break;
        case 1: rig.console.command(in.byte(), 0); break;
        case 2: rig.console.link.up = !rig.console.link.up; break;
        case 3: rig.console.view.outTimeValue = 100 + 39 * in.byte(); break;
        }
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in({data, size});
    auto rig = std::make_unique<Rig>();
    while (!in.done()) {
        step(*rig, in);
        rig->check();
    }
    // Once the line is quiet every window has been judged and the buffer is empty.
    rig->advance(protocol::kAssemblyWindowMs);
    rig->check();
    FUZZ_CHECK(rig->console.state.RxCount == 0 && !rig->console.assembly.Timer2.Enabled(), "quiet line, empty buffer");
    return 0;
}
