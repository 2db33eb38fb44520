// Judging an assembled buffer: what each kind of buffer leaves in the window,
// the log, the check boxes and the reply time-out, and the actions on replies.
#include "protocol_fixture.h"

#include <climits>
#include <cstdio>

using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

namespace {

// Hands finished buffers to the judgment and checks what each leaves behind. A buffer that begins
// with 68 and ends with 16 is a candidate: well formed with status 0, it is echoed, stops Timer1
// and acts by the command sent last; with another status it at most sets the status text, and if
// it breaks a rule it is dropped, Timer1 running on in both cases. Other data stops Timer1 and is
// logged if it ends in 0D 0A or runs from A5 to 5A. Some tests call judge() directly, others go
// through chunks and the assembly timer.
const std::string kEarlierStatus = "earlier status";
const std::string kEarlierReply = "earlier reply";
// The checksum 0F is the XOR of 01, 00, 02, F6 and FA.
const std::string kReadStateReply = "68 01 00 02 F6 FA 0F 16";
using Lines = std::vector<std::string>;

// What must stand after one judgment. logAdded holds only the lines beyond the sent frame; an
// expected kEarlierStatus or kEarlierReply means the field was left alone.
struct OutcomeRow : TableRow {
    bool commandSent;  // "Read State" to device 1 at t = 0, out time 500
    std::string buffer;
    std::string status;
    std::string received;
    Lines logAdded;
    std::string boxes;
    bool timeOutArmed;
    // RxFrameLength afterwards: a dropped candidate or an error reply leaves its byte count, 6 for
    // "68 01 81 00 80 16"; accepted replies and non-frames leave 0.
    int frameLength;
};

class EachBufferLeavesItsOutcome : public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(EachBufferLeavesItsOutcome, judged)
{
    const OutcomeRow& row = GetParam();
    Console c;
    if (row.commandSent) c.command(cmdReadState);
    // Set after the send, which empties both fields and would wipe them out.
    c.view.status = kEarlierStatus;
    c.view.receivedData = kEarlierReply;
    // Copied here so that the sent frame, if any, is part of the expectation.
    Lines log = c.view.log;
    log.insert(log.end(), row.logAdded.begin(), row.logAdded.end());
    c.at(100);

    c.judge(bytes(row.buffer));

    EXPECT_EQ(c.view.status, row.status);
    EXPECT_EQ(c.view.receivedData, row.received);
    EXPECT_EQ(c.view.log, log);
    EXPECT_EQ(tickedBoxes(c.view), row.boxes);
    EXPECT_EQ(c.transactions.Timer1.Enabled(), row.timeOutArmed);
    EXPECT_EQ(c.state.RxCount, 0);
    EXPECT_EQ(c.state.RxFrameLength, row.frameLength);

    // A time-out armed at 0 with 500 ticks exactly here; a stopped one leaves the judged status
    // standing.
    c.at(500);
    EXPECT_EQ(c.view.status, row.timeOutArmed ? "time out!" : row.status);
}

const Lines none;
const std::string unticked = "00000000";

// Two replies in one buffer begin with 68 and end with 16, but LEN 2 calls for 8 bytes and 16 are
// there, so neither is used. A lone 68 has no end byte and counts as no frame, which stops the
// time-out.
INSTANTIATE_TEST_SUITE_P(
    ReplyJudgment, EachBufferLeavesItsOutcome,
    ::testing::Values(
        // Well-formed replies.
        OutcomeRow{{"read state reply"}, true, kReadStateReply, "Read ok!", kReadStateReply, {kReadStateReply},
                   "10011010", false, 0},
        OutcomeRow{{"reply from another device ID"}, true, "68 09 00 02 F6 FA 07 16", "Read ok!",
                   "68 09 00 02 F6 FA 07 16", {"68 09 00 02 F6 FA 07 16"}, "10011010", false, 0},
        OutcomeRow{{"status-0 reply before any command: echo only"}, false, kReadStateReply, kEarlierStatus,
                   kReadStateReply, {kReadStateReply}, unticked, false, 0},
        OutcomeRow{{"0x80"}, true, "68 01 80 00 81 16", "Length Error!", kEarlierReply, none, unticked, true, 6},
        OutcomeRow{{"0x81"}, true, "68 01 81 00 80 16", "XOR Error!", kEarlierReply, none, unticked, true, 6},
        OutcomeRow{{"0x82"}, true, "68 01 82 00 83 16", "Invalid Command!", kEarlierReply, none, unticked, true, 6},
        OutcomeRow{{"0x83"}, true, "68 01 83 00 82 16", "Parameter Error!", kEarlierReply, none, unticked, true, 6},
        OutcomeRow{{"unknown status 0x85"}, true, "68 01 85 00 84 16", kEarlierStatus, kEarlierReply, none,
                   unticked, true, 6},

        // Candidates (68 ... 16) that fail a rule: dropped, never dumped.
        OutcomeRow{{"bad checksum"}, true, "68 01 00 00 00 16", kEarlierStatus, kEarlierReply, none, unticked,
                   true, 6},
        OutcomeRow{{"LEN mismatch"}, true, "68 05 00 02 AA AD 16", kEarlierStatus, kEarlierReply, none, unticked,
                   true, 7},
        OutcomeRow{{"short candidate"}, true, "68 01 00 01 16", kEarlierStatus, kEarlierReply, none, unticked,
                   true, 5},
        OutcomeRow{{"two replies in one buffer"}, true, kReadStateReply + " " + kReadStateReply, kEarlierStatus,
                   kEarlierReply, none, unticked, true, 16},

        // Data that is no frame: dumped or not, the time-out stops.
        OutcomeRow{{"0D 0A"}, true, "0D 0A", kEarlierStatus, kEarlierReply, {"0D 0A "}, unticked, false, 0},
        OutcomeRow{{"text line"}, true, "4F 4B 0D 0A", kEarlierStatus, kEarlierReply, {"4F 4B 0D 0A "}, unticked,
                   false, 0},
        OutcomeRow{{"A5 01 02 5A"}, true, "A5 01 02 5A", kEarlierStatus, kEarlierReply, {"A5 01 02 5A "},
                   unticked, false, 0},
        OutcomeRow{{"line end not last"}, true, "0D 0A 00", kEarlierStatus, kEarlierReply, none, unticked, false,
                   0},
        OutcomeRow{{"A5 without 5A"}, true, "A5 01 02", kEarlierStatus, kEarlierReply, none, unticked, false, 0},
        OutcomeRow{{"12 34"}, true, "12 34", kEarlierStatus, kEarlierReply, none, unticked, false, 0},
        OutcomeRow{{"start byte alone"}, true, "68", kEarlierStatus, kEarlierReply, none, unticked, false, 0},
        OutcomeRow{{"empty"}, true, "", kEarlierStatus, kEarlierReply, none, unticked, false, 0}),
    rowName);

// The buffers in this table are ones that do get logged; a silent drop would leave one log entry
// and fail the count.
struct LogKindRow : TableRow {
    const char* buffer;
    LogKind kind;
};

class ALoggedBufferIsMarkedAsReplyOrAsNoFrame : public ::testing::TestWithParam<LogKindRow> {};

TEST_P(ALoggedBufferIsMarkedAsReplyOrAsNoFrame, marked)
{
    Console c;
    c.command(cmdReadState);
    c.at(100);
    c.judge(bytes(GetParam().buffer));

    EXPECT_EQ(c.view.log.size(), 2u);
    // The first entry is the command itself, the second the judged buffer.
    EXPECT_EQ(c.view.logKinds, (std::vector<LogKind>{LogKind::Sent, GetParam().kind}));
}

INSTANTIATE_TEST_SUITE_P(
    ReplyJudgment, ALoggedBufferIsMarkedAsReplyOrAsNoFrame,
    ::testing::Values(LogKindRow{{"read state reply"}, "68 01 00 02 F6 FA 0F 16", LogKind::Reply},
                      LogKindRow{{"status-0 reply from another device ID"}, "68 09 00 00 09 16", LogKind::Reply},
                      LogKindRow{{"0D 0A"}, "0D 0A", LogKind::NoFrame},
                      LogKindRow{{"text line"}, "4F 4B 0D 0A", LogKind::NoFrame},
                      LogKindRow{{"A5 01 02 5A"}, "A5 01 02 5A", LogKind::NoFrame}),
    rowName);

// What is expected after the reply: the window's device ID and serial baud choice, and the baud
// indices passed to the link, empty where there are none.
struct ActionRow : TableRow {
    std::uint8_t code;
    std::string status;
    int deviceId;
    int serialBaudChoice;
    std::vector<int> linkBaudIndices;
};

class AStatusZeroReplyActsOnThePendingCommand : public ::testing::TestWithParam<ActionRow> {};

TEST_P(AStatusZeroReplyActsOnThePendingCommand, acted)
{
    const ActionRow& row = GetParam();
    Console c;
    c.view.newIdValue = 7;
    c.view.baudChoiceValue = 3;
    // The data byte 05 matches neither the new ID 7 nor the baud choice 3, so a result of 7 or 3
    // shows that the action takes its value from the window and not from the sent frame.
    c.command(row.code, 0x05);
    c.view.status = kEarlierStatus;

    // The reply carries status 0 but no command code, so the action has to follow from the code
    // sent last.
    c.judge(bytes("68 01 00 00 01 16"));

    EXPECT_EQ(c.view.status, row.status);
    EXPECT_EQ(c.view.receivedData, "68 01 00 00 01 16");
    EXPECT_EQ(c.view.deviceIdValue, row.deviceId);
    EXPECT_EQ(c.view.serialBaudChoice, row.serialBaudChoice);
    EXPECT_EQ(c.link.baudIndices, row.linkBaudIndices);
    EXPECT_EQ(tickedBoxes(c.view), "00000000");
    EXPECT_FALSE(c.transactions.Timer1.Enabled());
}

// Device ID 1, new ID 7, baud choice 3 (38400), serial baud choice 1.
INSTANTIATE_TEST_SUITE_P(
    ReplyJudgment, AStatusZeroReplyActsOnThePendingCommand,
    ::testing::Values(ActionRow{{"set ID"}, 0xA0, "Set ID Successful!", 7, 1, {}},
                      ActionRow{{"set baudrate"}, 0xA1, "Set Baudrate Successful!", 1, 3, {3}},
                      ActionRow{{"relays on"}, 0xA2, "On Relay Successful!", 1, 1, {}},
                      ActionRow{{"relays off"}, 0xA3, "Off Relay Successful!", 1, 1, {}},
                      ActionRow{{"code without an action"}, 0xA5, kEarlierStatus, 1, 1, {}}),
    rowName);

// A reply does not use up the pending command: the second one finds Set ID still pending and
// applies the new ID again.
TEST(ReplyJudgment, twoRepliesToOneSetIdAreBothApplied)
{
    Console c;
    c.view.newIdValue = 7;
    c.command(cmdSetId, 7);  // to device 1
    c.at(10);
    c.serialChunk(bytes("68 01 00 00 01 16"));
    // The chunk at 10 is judged at 110, so the ID has changed by now.
    c.at(200);
    EXPECT_EQ(c.view.deviceIdValue, 7);

    c.view.deviceIdValue = 3;  // the operator types another ID; the board answers again
    c.view.status.clear();
    // Judged at 300 as a buffer of its own, since the first one was closed at 110.
    c.serialChunk(bytes("68 07 00 00 07 16"));
    c.at(400);

    EXPECT_EQ(c.view.deviceIdValue, 7);
    EXPECT_EQ(c.view.status, "Set ID Successful!");
    EXPECT_EQ(c.view.log, (Lines{"68 01 A0 01 07 A7 16", "68 01 00 00 01 16", "68 07 00 00 07 16"}));

    c.command(cmdReadState);  // later requests go to the new ID
    // The ID is read from the window at the send; 07, A7, 01 and 00 give the checksum A1.
    EXPECT_EQ(hex(c.link.sent.back()), "68 07 A7 01 00 A1 16");
}

// Box patterns are eight characters in the order of tickedBoxes; the test's loop reads all eight,
// so before must not be shorter.
struct StateRow : TableRow {
    const char* before;
    const char* reply;
    const char* after;
};

// Inputs and relays are treated differently: an active input gets a tick but an inactive one keeps
// its old box, whereas each relay box is set or cleared.
class AStateReplyTicksActiveInputsAndResetsTheRelays : public ::testing::TestWithParam<StateRow> {};

TEST_P(AStateReplyTicksActiveInputsAndResetsTheRelays, ticked)
{
    const StateRow& row = GetParam();
    Console c;
    c.command(cmdReadState);
    for (std::size_t i = 0; i < 8; ++i) c.view.stateBoxes[i] = row.before[i] == '1';

    c.judge(bytes(row.reply));

    EXPECT_EQ(tickedBoxes(c.view), row.after);
    EXPECT_EQ(c.view.status, "Read ok!");
}

// In the reply F6 FA the inputs IN1 and IN2 are inactive, so their earlier ticks stay and the
// inputs read 1111; the relays are set anew to 1010.
INSTANTIATE_TEST_SUITE_P(
    ReplyJudgment, AStateReplyTicksActiveInputsAndResetsTheRelays,
    ::testing::Values(
        StateRow{{"all ticked before: inactive inputs stay, relays reset"}, "11111111", "68 01 00 02 F6 FA 0F 16",
                 "11111010"},
        StateRow{{"high nibbles ignored"}, "00000000", "68 01 00 02 06 0A 0F 16", "10011010"},
        StateRow{{"all inactive and off"}, "00000000", "68 01 00 02 FF FF 03 16", "00000000"}),
    rowName);

struct VersionRow : TableRow {
    const char* reply;
    const char* version;  // UTF-8
};

// The text comes from a fixed stretch of 16 bytes behind LEN, whatever LEN says, so a short reply
// lets in bytes that are not version data.
class AVersionReplyShowsTheSixteenBytesAfterLenUpToTheFirstZero : public ::testing::TestWithParam<VersionRow> {};

TEST_P(AVersionReplyShowsTheSixteenBytesAfterLenUpToTheFirstZero, shown)
{
    Console c;  // RxBuffer all zero at start
    c.command(cmdReadVersion);
    c.view.status = kEarlierStatus;

    c.judge(bytes(GetParam().reply));

    EXPECT_EQ(c.view.versionText, GetParam().version);
    EXPECT_EQ(c.view.receivedData, GetParam().reply);
    EXPECT_EQ(c.view.status, kEarlierStatus);  // the version has no success text
}

// With LEN 4 the stretch runs on past the data: 56 32 2E 31 is followed by the checksum 7E, a
// tilde, and the end byte 16, then by a zero that ends the text.
INSTANTIATE_TEST_SUITE_P(
    ReplyJudgment, AVersionReplyShowsTheSixteenBytesAfterLenUpToTheFirstZero,
    ::testing::Values(
        VersionRow{{"V2.1 and twelve zero bytes"}, "68 01 00 10 56 32 2E 31 00 00 00 00 00 00 00 00 00 00 00 00 6A 16",
                   "V2.1"},
        VersionRow{{"cut at the first zero byte"}, "68 01 00 10 56 32 00 41 00 00 00 00 00 00 00 00 00 00 00 00 34 16",
                   "V2"},
        VersionRow{{"LEN 4: checksum and end byte taken in"}, "68 01 00 04 56 32 2E 31 7E 16", "V2.1~\x16"},
        VersionRow{{"one character per Latin-1 byte"},
                   "68 01 00 10 56 E9 00 00 00 00 00 00 00 00 00 00 00 00 00 00 AE 16", "V\xC3\xA9"}),
    rowName);

struct LeftoverRow : TableRow {
    const char* earlier;
    const char* reply;
    const char* version;
};

// Judging sets RxCount to 0 but does not clear RxBuffer, so a reply shorter than the buffer before
// it leaves that buffer's tail in place.
class AShortVersionReplyTakesInBytesAnEarlierBufferLeft : public ::testing::TestWithParam<LeftoverRow> {};

TEST_P(AShortVersionReplyTakesInBytesAnEarlierBufferLeft, shown)
{
    Console c;                             // RxBuffer all zero at start
    c.judge(bytes(GetParam().earlier));  // no frame: dropped, its bytes stay in the buffer
    c.command(cmdReadVersion);
    c.judge(bytes(GetParam().reply));

    EXPECT_EQ(c.view.versionText, GetParam().version);
    EXPECT_EQ(c.view.receivedData, GetParam().reply);
}

// Bytes 8..19 of the earlier buffer are still in RxBuffer behind the 8-byte
// reply ("V2", checksum 67 "g", end byte 16).
INSTANTIATE_TEST_SUITE_P(
    ReplyJudgment, AShortVersionReplyTakesInBytesAnEarlierBufferLeft,
    ::testing::Values(LeftoverRow{{"twenty letters left: twelve of them shown"},
                                  "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54",
                                  "68 01 00 02 56 32 67 16", "V2g\x16IJKLMNOPQRST"},
                      LeftoverRow{{"a zero byte left behind ends the text"},
                                  "41 42 43 44 45 46 47 48 49 4A 00 4C 4D 4E 4F 50 51 52 53 54",
                                  "68 01 00 02 56 32 67 16", "V2g\x16IJ"},
                      LeftoverRow{{"a shorter earlier buffer: zeros from the start behind it"},
                                  "41 42 43 44 45 46 47 48 49", "68 01 00 02 56 32 67 16", "V2g\x16I"}),
    rowName);

// "%02X" of each value, the given separator after each (or between them).
std::string hexPairs(int from, int to, const char* format)
{
    std::string out;
    // A two-digit pair, one space and the closing zero take 4 of the 8 characters.
    char pair[8];
    for (int i = from; i < to; ++i) {
        // Modulo 256 keeps each value to two digits: 296 gives 28 instead of 128. The format must
        // hold exactly one integer conversion.
        std::snprintf(pair, sizeof pair, format, i % 256);
        out += pair;
    }
    return out;
}

// 255 is the largest LEN a byte can hold and makes a frame of 255 + 6 = 261 bytes, still below the
// buffer's limit of 300.
TEST(ReplyJudgment, aReplyOfLen255IsEchoedInFull)
{
    // 68 01 00 FF, data 00 01 .. FE, checksum 01 (00..FE XOR to FF), 16.
    const std::string expected = "68 01 00 FF" + hexPairs(0, 255, " %02X") + " 01 16";

    Console c;
    c.command(cmdRelaysOn, 0x0F);
    c.at(10);
    c.tcpChunk(bytes(expected));
    c.at(200);

    // Two digits per byte with a space between bytes make 782 characters, which confirms that the
    // expected text is itself complete.
    EXPECT_EQ(expected.size(), 261u * 3 - 1);
    EXPECT_EQ(c.view.receivedData, expected);
    EXPECT_EQ(c.view.log.back(), expected);
    EXPECT_EQ(c.view.status, "On Relay Successful!");
    EXPECT_FALSE(c.transactions.Timer1.Enabled());
}

// 297 bytes and the line end make 299, the most the assembly keeps; one more would empty the
// buffer.
TEST(ReplyJudgment, aNonFrameOf299BytesEndingInLineEndIsDumpedInFull)
{
    const std::string expected = hexPairs(0, 297, "%02X ") + "0D 0A ";

    Console c;
    c.command(cmdReadState);
    c.view.receivedData = kEarlierReply;
    c.at(10);
    c.serialChunk(bytes(expected));
    c.at(200);

    EXPECT_EQ(expected.size(), 299u * 3);
    EXPECT_EQ(c.view.log.back(), expected);
    // The received-data field is for replies, so a dump leaves it alone. The status is still empty
    // from the send, as the judgment at 110 stopped the time-out.
    EXPECT_EQ(c.view.receivedData, kEarlierReply);
    EXPECT_EQ(c.view.status, "");
    EXPECT_FALSE(c.transactions.Timer1.Enabled());
}

struct CountRow : TableRow {
    int count;
};

// The judgment keeps its own limit on the count, apart from the one the assembly applies while
// gathering.
class ACountOf300OrMoreIsJudgedAsNoFrameAndShowsNothing : public ::testing::TestWithParam<CountRow> {};

TEST_P(ACountOf300OrMoreIsJudgedAsNoFrameAndShowsNothing, dropped)
{
    Console c;
    c.command(cmdReadState);
    c.view.status = kEarlierStatus;
    c.view.receivedData = kEarlierReply;
    // With 68 in front and 16 everywhere behind it, the buffer looks like a candidate at whatever
    // length, so the count alone makes it a non-frame.
    c.state.RxBuffer.fill(0x16);
    c.state.RxBuffer[0] = 0x68;
    c.state.RxCount = GetParam().count;

    // The handler is called by hand, as no chunk has started Timer2.
    c.assembly.Timer2Timer();

    EXPECT_EQ(c.view.status, kEarlierStatus);
    EXPECT_EQ(c.view.receivedData, kEarlierReply);
    EXPECT_EQ(c.view.log.size(), 1u);  // the sent frame only
    EXPECT_FALSE(c.transactions.Timer1.Enabled());
    EXPECT_EQ(c.state.RxCount, 0);
    EXPECT_EQ(c.state.RxFrameLength, 0);
}

// 300 is the first count refused. INT_MAX would overflow if one were added and would index far
// beyond the buffer, so the limit has to be tested before the count is used.
INSTANTIATE_TEST_SUITE_P(ReplyJudgment, ACountOf300OrMoreIsJudgedAsNoFrameAndShowsNothing,
                         ::testing::Values(CountRow{{"300"}, 300}, CountRow{{"301"}, 301},
                                           CountRow{{"largest count"}, INT_MAX}),
                         rowName);

}  // namespace
