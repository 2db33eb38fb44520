// Receive assembly: which chunks end up in one judged buffer, and when.
#include "protocol_fixture.h"

#include <algorithm>

using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

namespace {

// Plays timed chunks into the receive assembly and records what its timer hands on for judgment.
// The first chunk starts Timer2; 100 ms later whatever RxBuffer holds is judged as one buffer and
// RxCount returns to 0. Serial chunks are appended, while each TCP read is written from position 0
// and so replaces the one before. A count that would reach 300 empties the buffer instead. Since a
// command is sent at 0, the final status also tells whether a judgment stopped the reply time-out.
struct Arrival {
    int at;    // ms
    bool tcp;  // else a serial poll tick
    Bytes bytes;
};

Arrival serialAt(int at, const char* hexPairs) { return {at, false, bytes(hexPairs)}; }
Arrival tcpAt(int at, const char* hexPairs) { return {at, true, bytes(hexPairs)}; }
// Takes bytes already made, such as filler, and moves them into the arrival.
Arrival serialAt(int at, Bytes b) { return {at, false, std::move(b)}; }
Arrival tcpAt(int at, Bytes b) { return {at, true, std::move(b)}; }
Bytes filler(std::size_t count) { return Bytes(count, 0x41); }

const std::string kReply = "68 01 00 02 F6 FA 0F 16";

struct AssemblyRow : TableRow {
    std::vector<Arrival> arrivals;    // after "Read State" sent at t = 0, out time 500
    std::vector<std::string> judged;  // "time: buffer"
    std::string status;               // at t = 2000
};

class ChunksAreJudgedAsOneBuffer100MsAfterTheFirst : public ::testing::TestWithParam<AssemblyRow> {};

TEST_P(ChunksAreJudgedAsOneBuffer100MsAfterTheFirst, judged)
{
    const AssemblyRow& row = GetParam();
    Console c;
    c.command(cmdReadState);

    std::vector<std::string> seen;
    // Takes the place of the timer's own handler to note time and content before the judgment sets
    // RxCount to 0. It must call Timer2Timer itself, or nothing would be judged.
    c.assembly.Timer2.OnTimer = [&] {
        // The count is checked before it is used as a length; one out of range is written as a
        // number instead of reading past RxBuffer.
        const int count = c.state.RxCount;
        const std::string held = count >= 0 && count <= kRxBufferSize
                                     ? hex(c.state.RxBuffer.data(), static_cast<std::size_t>(count))
                                     : "count " + std::to_string(count);
        seen.push_back(std::to_string(c.platform.now()) + ": " + held);
        c.assembly.Timer2Timer();
    };

    for (const Arrival& a : row.arrivals) {
        // Moving the clock runs the ticks due on the way, so a chunk at 150 finds the judgment of
        // 100 already done.
        c.at(a.at);
        if (a.tcp)
            c.tcpChunk(a.bytes);
        else
            c.serialChunk(a.bytes);
    }
    c.at(2000);

    EXPECT_EQ(seen, row.judged);
    EXPECT_EQ(c.view.status, row.status);
    // The time-out repeats until a judgment stops it, so Timer1 still runs just in the rows that
    // end with "time out!".
    EXPECT_EQ(c.transactions.Timer1.Enabled(), row.status == "time out!");
    EXPECT_EQ(c.state.RxCount, 0);
}

// A chunk at 119 still joins the buffer opened at 20 and judged at 120. After 299 bytes, five more
// reach the limit and the tick at 100 finds nothing; 305 bytes at once start no timer, so "time
// out!" comes at 500.
INSTANTIATE_TEST_SUITE_P(
    ReceiveAssembly, ChunksAreJudgedAsOneBuffer100MsAfterTheFirst,
    ::testing::Values(
        AssemblyRow{{"serial 3 + 5 within the window: one 8-byte judgment"},
                    {serialAt(0, "68 01 00"), serialAt(50, "02 F6 FA 0F 16")},
                    {"100: " + kReply},
                    "Read ok!"},
        AssemblyRow{{"serial: later chunks never move the deadline"},
                    {serialAt(20, "68 01"), serialAt(80, "00 02 F6"), serialAt(119, "FA 0F 16")},
                    {"120: " + kReply},
                    "Read ok!"},
        AssemblyRow{{"serial: the rest after the tick makes two non-frames"},
                    {serialAt(0, "68 01 00"), serialAt(150, "02 F6 FA 0F 16")},
                    {"100: 68 01 00", "250: 02 F6 FA 0F 16"},
                    ""},
        AssemblyRow{{"serial: 299 held, the 300th byte empties the buffer"},
                    {serialAt(0, filler(299)), serialAt(50, "68 01 00 02 F6")},
                    {"100: "},
                    ""},
        AssemblyRow{{"serial: a chunk past 300 bytes keeps nothing and starts nothing"},
                    {serialAt(0, filler(305))},
                    {},
                    "time out!"},
        AssemblyRow{{"serial: after an overflow the next reply starts afresh"},
                    {serialAt(0, filler(305)), serialAt(600, bytes(kReply))},
                    {"700: " + kReply},
                    "Read ok!"},
        AssemblyRow{{"serial: an empty read still starts the timer"}, {serialAt(0, "")}, {"100: "}, ""},

        AssemblyRow{{"TCP 4 then 3 within the window: only the 3, from position 0"},
                    {tcpAt(0, "68 01 00 02"), tcpAt(50, "F6 FA 0F")},
                    {"100: F6 FA 0F"},
                    ""},
        AssemblyRow{{"TCP reply in one read"}, {tcpAt(30, bytes(kReply))}, {"130: " + kReply}, "Read ok!"},
        AssemblyRow{{"TCP nothing waiting: the empty judgment stops the time-out"}, {tcpAt(0, "")}, {"100: "}, ""},
        AssemblyRow{{"TCP 300 waiting: no judgment"}, {tcpAt(0, filler(300))}, {}, "time out!"},
        AssemblyRow{{"TCP 300 waiting: a later reply is not stuck behind them"},
                    {tcpAt(0, filler(300)), tcpAt(600, bytes(kReply))},
                    {"700: " + kReply},
                    "Read ok!"},
        AssemblyRow{{"TCP 300 waiting while a judgment is due: it sees an empty buffer"},
                    {tcpAt(0, "68 01 00 02"), tcpAt(50, filler(300))},
                    {"100: "},
                    ""},
        AssemblyRow{{"TCP 300 waiting, then a serial reply: gathered from position 0"},
                    {tcpAt(0, filler(300)), serialAt(10, bytes(kReply))},
                    {"110: " + kReply},
                    "Read ok!"}),
    rowName);

TEST(ReceiveAssembly, threeHundredWaitingOnTcpAreTakenOffTheConnectionButNotIntoTheBuffer)
{
    Console c;
    c.tcpChunk(filler(300));

    EXPECT_TRUE(c.tcp.waiting().empty());
    // Filler is 41 throughout, so a single copied byte would show among the zeros.
    EXPECT_TRUE(std::all_of(c.state.RxBuffer.begin(), c.state.RxBuffer.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_FALSE(c.assembly.Timer2.Enabled());
}

}  // namespace
