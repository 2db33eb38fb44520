// TComm on the scripted driver and the virtual clock: what it asks of the
// driver, what it hands out, which events a tick raises, and how each failure
// is reported.
#include "comm_rig.h"
#include "testing/table_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace kestrova;
using namespace kestrova::test;
using kestrova::testing::rowName;
using kestrova::testing::TableRow;
using links::TComm;
using links::TParity;

namespace {

// "Read State" to device 1.
const Bytes kReadStateFrame{0x68, 0x01, 0xA7, 0x01, 0x00, 0xA7, 0x16};

// What a driver reports before the component touches it: every flag set and
// values of its own in the fields the component must keep.
platform::LineSettings busyDriverRecord()
{
    // Each value differs from what a default open must produce (1200 against 9600, 7 data bits
    // against 8, parity 2 and stop bits 2 against 0), so a default open that forgot to write one
    // of these fields would show the driver's own value in the comparison.
    platform::LineSettings r;
    r.baudRate = 1200;
    // Starting with the bits set tests clearing as well as setting: the default row expects 0x1,
    // which comes out only if the component removes the other fifteen bits and does not merely OR
    // its own in.
    r.flags = 0xFFFF;
    r.xonLimit = 2048;
    r.xoffLimit = 512;
    r.byteSize = 7;
    r.parity = 2;
    r.stopBits = 2;
    r.xonChar = 0x11;
    r.xoffChar = 0x13;
    r.errorChar = '?';
    r.eofChar = 0x1A;
    r.evtChar = 0x0D;
    return r;
}

TEST(SerialComponent, startsClosedWithItsInitialValuesAndPollsEvery100Ms)
{
    CommRig r;
    TComm& c = r.comm;
    EXPECT_EQ(c.CommPort(), links::pnCOM2);
    EXPECT_FALSE(c.PortOpen());
    EXPECT_EQ(c.BaudRate(), links::br9600);
    EXPECT_EQ(c.HwHandShaking(), links::hhNone);
    EXPECT_EQ(c.SwHandShaking(), links::shNone);
    EXPECT_EQ(c.DataBits(), links::DB8);
    EXPECT_TRUE(c.Parity() == TParity::None);
    EXPECT_EQ(c.StopBits(), links::SB1);
    EXPECT_EQ(c.CommEvent(), 0u);
    EXPECT_EQ(c.CommError(), 0u);
    EXPECT_EQ(c.InputLen(), 0u);
    EXPECT_EQ(c.RThreshold(), 0u);
    EXPECT_TRUE(!c.CDHolding() && !c.DSRHolding() && !c.RIHolding() && !c.CTSHolding());
    EXPECT_TRUE(!c.DTREnabled() && !c.RTSEnabled());
    EXPECT_EQ(c.DataCount(), 0u);  // no port, nothing queued

    // The poll timer runs from construction, not from the open. With the interval of 100 ms, ten
    // ticks bring the clock to 1000, and the next tick is due at 1100 although no port was ever
    // opened.
    EXPECT_EQ(r.sim.nextTickAt(), 100);
    r.ticks(10);
    EXPECT_EQ(r.sim.nextTickAt(), 1100);
    EXPECT_TRUE(r.fake.calls.empty());  // ticks do nothing while closed
}

struct PortNameRow : TableRow {
    links::TComPortNumber port;
    std::string name;
};

// The open makes five driver calls in a fixed order. The settings are read before they are set
// because the record sent back is built on the driver's own; the queues are sized and purged
// before either. Comparing the whole list also catches an extra call.
class OpeningNamesThePortAndPreparesIt : public ::testing::TestWithParam<PortNameRow> {};

TEST_P(OpeningNamesThePortAndPreparesIt, opened)
{
    CommRig r;
    r.comm.setCommPort(GetParam().port);
    r.comm.setPortOpen(true);
    EXPECT_TRUE(r.comm.PortOpen());
    EXPECT_EQ(r.driverCalls(),
              (Lines{"open " + GetParam().name, "setup 4096 4096", "purge 0xf", "get state", "set state"}));
    EXPECT_TRUE(r.sim.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(SerialComponent, OpeningNamesThePortAndPreparesIt,
                         ::testing::Values(PortNameRow{{"pnCOM1"}, links::pnCOM1, "COM1"},
                                           PortNameRow{{"pnCOM10"}, links::pnCOM10, "COM10"},
                                           PortNameRow{{"pnCOM16"}, links::pnCOM16, "COM16"}),
                         rowName);

// The first three properties are plain ints, not enums, so that a row can hold an ordinal that has
// no enumerator, such as baud 13. The second half of the row is what the driver must be given for
// them.
struct LineSettingsRow : TableRow {
    int baud, hw, sw;
    TParity parity;
    int dataBits, stopBits;
    std::uint32_t bitsPerSecond, flags;
    int parityField, byteSize, stopField;
};

// The fake is loaded with a record full of foreign values, the properties are written while the
// port is closed, and the single record sent at the open is then checked field by field: decided
// fields against the row, the others against the foreign values.
class LineSettingsRecordIsBuiltFromTheProperties : public ::testing::TestWithParam<LineSettingsRow> {};

TEST_P(LineSettingsRecordIsBuiltFromTheProperties, set)
{
    const LineSettingsRow& row = GetParam();
    CommRig r;
    // This must come before the open, since the open reads the driver's record and builds its own
    // on top of it.
    r.fake.driverSettings = busyDriverRecord();
    // The six writes come before the open so that they are only stored. On an open port each one
    // that changed a value would send a record of its own, and the check for exactly one set below
    // would fail.
    r.comm.setBaudRate(static_cast<links::TBaudRate>(row.baud));
    r.comm.setHwHandShaking(static_cast<links::THWHandShaking>(row.hw));
    r.comm.setSwHandShaking(static_cast<links::TSWHandShaking>(row.sw));
    r.comm.setParity(row.parity);
    r.comm.setDataBits(static_cast<links::TDataBits>(row.dataBits));
    r.comm.setStopBits(static_cast<links::TStopBits>(row.stopBits));
    r.comm.setPortOpen(true);

    const auto sets = r.fake.callsOf(Call::SetLineSettings);
    // An ASSERT and not an EXPECT, because the next statement takes front(), which is undefined on
    // an empty list.
    ASSERT_EQ(sets.size(), 1u);
    const platform::LineSettings& set = sets.front().settings;
    EXPECT_EQ(set.baudRate, row.bitsPerSecond);
    // The flag word is a sum of independent parts. The row with odd parity, RTS/CTS and XON/XOFF
    // gives 0x1 for the base, 0x2 for parity, 0x2004 for RTS/CTS and 0x300 for XON/XOFF, together
    // 0x2307. Comparing as text makes a mismatch print in hex.
    EXPECT_EQ(hexWord(set.flags), hexWord(row.flags));
    EXPECT_EQ(int(set.parity), row.parityField);
    EXPECT_EQ(int(set.byteSize), row.byteSize);
    EXPECT_EQ(int(set.stopBits), row.stopField);
    // The fields the component does not decide stay as the driver reported them.
    const platform::LineSettings was = busyDriverRecord();
    EXPECT_EQ(set.xonLimit, was.xonLimit);
    EXPECT_EQ(set.xoffLimit, was.xoffLimit);
    EXPECT_EQ(set.xonChar, was.xonChar);
    EXPECT_EQ(set.xoffChar, was.xoffChar);
    EXPECT_EQ(set.errorChar, was.errorChar);
    EXPECT_EQ(set.eofChar, was.eofChar);
    EXPECT_EQ(set.evtChar, was.evtChar);
}

using namespace links;
const TParity none = TParity::None;
// Flag 0x2 goes with every parity but None, whatever the kind; the kind itself is in the parity
// field, 0 to 4. The stop field is 0, 1 and 2 for 1, 1.5 and 2 stop bits. The rows with plain
// zeros expect the same flags and stop field as hhNone, shNone and SB1. An ordinal past the last
// baud rate falls back to 115200.
INSTANTIATE_TEST_SUITE_P(
    SerialComponent, LineSettingsRecordIsBuiltFromTheProperties,
    ::testing::Values(
        LineSettingsRow{{"defaults: binary only, every driver flag cleared"},
                        br9600, hhNone, shNone, none, DB8, SB1, 9600, 0x1, 0, 8, 0},
        LineSettingsRow{{"odd parity, RTS/CTS and XON/XOFF"},
                        br9600, hhRTSCTS, shXonXoff, TParity::Odd, DB8, SB1, 9600, 0x2307, 1, 8, 0},
        LineSettingsRow{{"RTS held on"}, br9600, hhNoneRTSON, shNone, none, DB8, SB1, 9600, 0x1001, 0, 8, 0},
        LineSettingsRow{{"even parity, 7 bits, 2 stop bits"},
                        br4800, hhNone, shNone, TParity::Even, DB7, SB2, 4800, 0x3, 2, 7, 2},
        LineSettingsRow{{"mark parity"}, br9600, hhNone, shNone, TParity::Mark, DB8, SB1, 9600, 0x3, 3, 8, 0},
        LineSettingsRow{{"space parity, 5 bits, 1.5 stop bits"},
                        br9600, hhNone, shNone, TParity::Space, DB5, SB1_5, 9600, 0x3, 4, 5, 1},
        LineSettingsRow{{"br110"}, br110, 0, 0, none, DB8, 0, 110, 0x1, 0, 8, 0},
        LineSettingsRow{{"br14400"}, br14400, 0, 0, none, DB8, 0, 14400, 0x1, 0, 8, 0},
        LineSettingsRow{{"br56000"}, br56000, 0, 0, none, DB8, 0, 56000, 0x1, 0, 8, 0},
        LineSettingsRow{{"br115200"}, br115200, 0, 0, none, DB8, 0, 115200, 0x1, 0, 8, 0},
        LineSettingsRow{{"an ordinal above br115200"}, 13, 0, 0, none, DB8, 0, 115200, 0x1, 0, 8, 0}),
    rowName);

// One line-setting property: a write of the value it holds, a write of a new
// value, and how the driver's record shows the new value.
struct LineSettingProperty : TableRow {
    // Has to write the value a new component starts with, because the test expects this write to
    // reach the driver not at all. If a default changes, this lambda must change with it.
    std::function<void(TComm&)> writeHeld;
    std::function<void(TComm&)> writeNew;
    // The two handshaking properties have no field of their own in the record, so their rows look
    // at the whole flag word. Parity needs both its field and flag 0x2.
    std::function<bool(const platform::LineSettings&)> showsNew;
};

// Two rigs cover the two states. On an open port a write is compared with the held value and only
// a real change goes out; on a closed port the value waits in the property until the next open
// sends it.
class LineSettingWriteReachesTheDriverOnlyWhenItChangesAnOpenPort
    : public ::testing::TestWithParam<LineSettingProperty> {};

TEST_P(LineSettingWriteReachesTheDriverOnlyWhenItChangesAnOpenPort, written)
{
    const LineSettingProperty& p = GetParam();

    CommRig open;
    open.open();
    p.writeHeld(open.comm);
    EXPECT_EQ(open.driverCalls(), Lines{});
    p.writeNew(open.comm);
    // A change on an open port is a read and a write back of the driver's record, not a write
    // alone, so the fields the component does not decide survive it too.
    EXPECT_EQ(open.driverCalls(), (Lines{"get state", "set state"}));
    EXPECT_TRUE(p.showsNew(open.fake.callsOf(Call::SetLineSettings).back().settings));
    // The same value a second time: the first write has made it the held value, so the count of
    // sets stays at 1.
    p.writeNew(open.comm);
    EXPECT_EQ(open.fake.count(Call::SetLineSettings), 1);

    CommRig closed;
    p.writeNew(closed.comm);
    EXPECT_TRUE(closed.fake.calls.empty());  // stored only ...
    closed.comm.setPortOpen(true);
    EXPECT_TRUE(p.showsNew(closed.fake.callsOf(Call::SetLineSettings).back().settings));  // ... and applied at the open
}

INSTANTIATE_TEST_SUITE_P(
    SerialComponent, LineSettingWriteReachesTheDriverOnlyWhenItChangesAnOpenPort,
    ::testing::Values(
        LineSettingProperty{{"BaudRate"}, [](TComm& c) { c.setBaudRate(br9600); },
                            [](TComm& c) { c.setBaudRate(br57600); },
                            [](const platform::LineSettings& r) { return r.baudRate == 57600; }},
        LineSettingProperty{{"HwHandShaking"}, [](TComm& c) { c.setHwHandShaking(hhNone); },
                            [](TComm& c) { c.setHwHandShaking(hhRTSCTS); },
                            [](const platform::LineSettings& r) { return r.flags == 0x2005; }},
        LineSettingProperty{{"SwHandShaking"}, [](TComm& c) { c.setSwHandShaking(shNone); },
                            [](TComm& c) { c.setSwHandShaking(shXonXoff); },
                            [](const platform::LineSettings& r) { return r.flags == 0x301; }},
        LineSettingProperty{{"DataBits"}, [](TComm& c) { c.setDataBits(DB8); },
                            [](TComm& c) { c.setDataBits(DB7); },
                            [](const platform::LineSettings& r) { return r.byteSize == 7; }},
        LineSettingProperty{{"Parity"}, [](TComm& c) { c.setParity(TParity::None); },
                            [](TComm& c) { c.setParity(TParity::Even); },
                            [](const platform::LineSettings& r) { return r.parity == 2 && r.flags == 0x3; }},
        LineSettingProperty{{"StopBits"}, [](TComm& c) { c.setStopBits(SB1); },
                            [](TComm& c) { c.setStopBits(SB2); },
                            [](const platform::LineSettings& r) { return r.stopBits == 2; }}),
    rowName);

// Unlike the line settings, which are kept while the port is closed and applied at the open, these
// two writes are dropped. A caller that wants DTR or RTS on has to write it after each open.
TEST(SerialComponent, dtrAndRtsWritesWithNoPortOpenAreNeitherStoredNorApplied)
{
    CommRig r;
    r.comm.setDTREnabled(true);
    r.comm.setRTSEnabled(true);
    EXPECT_FALSE(r.comm.DTREnabled());
    EXPECT_FALSE(r.comm.RTSEnabled());
    EXPECT_TRUE(r.fake.calls.empty());
    r.comm.setPortOpen(true);
    EXPECT_EQ(r.fake.count(Call::Escape), 0);                                   // nothing is reapplied at the open
    EXPECT_EQ(r.fake.callsOf(Call::SetLineSettings).back().settings.flags, 0x1u);  // both lines low
}

struct ModemLineWriteRow : TableRow {
    bool dtr;  // else RTS
    bool value;
    // The expected driver call in the wording of CommRig::describe, the word "escape" and the
    // function number in decimal.
    const char* call;
};

// Each write makes exactly one escape call and no get or set of the line settings, so the lines
// are driven directly and not through the flag word.
class DtrAndRtsWritesOnAnOpenPortDriveTheLine : public ::testing::TestWithParam<ModemLineWriteRow> {};

TEST_P(DtrAndRtsWritesOnAnOpenPortDriveTheLine, driven)
{
    const ModemLineWriteRow& row = GetParam();
    CommRig r;
    r.open();
    // With the escape failing, the property still takes the new value below. DTREnabled and
    // RTSEnabled therefore tell what was last asked for, not what the driver accepted.
    r.fake.failCall(Call::Escape);  // the result is not looked at
    if (row.dtr)
        r.comm.setDTREnabled(row.value);
    else
        r.comm.setRTSEnabled(row.value);
    EXPECT_EQ(r.driverCalls(), Lines{row.call});
    EXPECT_EQ(row.dtr ? r.comm.DTREnabled() : r.comm.RTSEnabled(), row.value);
}

INSTANTIATE_TEST_SUITE_P(SerialComponent, DtrAndRtsWritesOnAnOpenPortDriveTheLine,
                         ::testing::Values(ModemLineWriteRow{{"DTR on: SETDTR"}, true, true, "escape 5"},
                                           ModemLineWriteRow{{"DTR off: CLRDTR"}, true, false, "escape 6"},
                                           ModemLineWriteRow{{"RTS on: SETRTS"}, false, true, "escape 3"},
                                           ModemLineWriteRow{{"RTS off: CLRRTS"}, false, false, "escape 4"}),
                         rowName);

struct WriteOutcomeRow : TableRow {
    bool writesFail;
};

// The return value is true in both rows, so it says only that a port was open, not that the bytes
// left. A failed write does not stop the loop either: the remaining bytes are still tried.
class AFrameGoesOutAsOneWritePerByteWhateverTheWritesReturn : public ::testing::TestWithParam<WriteOutcomeRow> {};

TEST_P(AFrameGoesOutAsOneWritePerByteWhateverTheWritesReturn, written)
{
    CommRig r;
    r.open();
    // With false as the second argument the call keeps working, so one line serves both rows.
    r.fake.failCall(Call::Write, GetParam().writesFail);
    // The second argument is the index of the last byte, not a length: 6 sends all seven bytes of
    // the frame. Passing the size would read one byte past the end.
    EXPECT_TRUE(r.comm.WriteCommData(kReadStateFrame.data(), 6));
    EXPECT_EQ(r.driverCalls(),
              (Lines{"write 68", "write 01", "write A7", "write 01", "write 00", "write A7", "write 16"}));
}

INSTANTIATE_TEST_SUITE_P(SerialComponent, AFrameGoesOutAsOneWritePerByteWhateverTheWritesReturn,
                         ::testing::Values(WriteOutcomeRow{{"writes succeed"}, false},
                                           WriteOutcomeRow{{"every write fails"}, true}),
                         rowName);

// The fetched bytes live in a buffer inside the component that outlasts the fetch, and a write
// empties it even when there is nothing to write. The test fills the buffer, writes nothing, and
// then uses an overfull queue to see what the buffer still holds.
TEST(SerialComponent, writingNothingSendsNothingAndForgetsTheLastFetch)
{
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x42});
    EXPECT_EQ(r.read(), (Bytes{0x41, 0x42}));

    const std::uint8_t unused = 0;
    // A last index of -1 means zero bytes, the counterpart of the -1 that ReadCommData returns for
    // an empty fetch.
    EXPECT_TRUE(r.comm.WriteCommData(&unused, -1));
    EXPECT_EQ(r.fake.count(Call::Write), 0);

    // A fetch that finds too much hands out what the last fetch left: nothing now.
    r.fake.receive(4097, 0x55);
    // The pointer starts out non-null so that the null found afterwards must have been written by
    // the call.
    std::uint8_t sentinel = 0;
    std::uint8_t* data = &sentinel;
    EXPECT_EQ(r.comm.ReadCommData(data), -1);
    EXPECT_EQ(data, nullptr);
}

// highIndex is always one less than the number of bytes handed out, as ReadCommData returns it:
// 4096 bytes give 4095. An inputLen of 0 sets no limit.
struct FetchRow : TableRow {
    int queued;
    std::uint32_t inputLen;
    int highIndex;
    int left;            // still queued afterwards
    Lines reads;         // driver reads of the second fetch
    bool previousAgain;  // hands out the first fetch's 41 42 43 again
};

// A first fetch leaves 41 42 43 in the component, then the queue is filled with 0x55. The two
// patterns tell fresh bytes from the old ones, which matters for the row where the second fetch
// reads nothing and the first one's bytes come back.
class AFetchTakesWhatIsQueuedUpTo4096Bytes : public ::testing::TestWithParam<FetchRow> {};

TEST_P(AFetchTakesWhatIsQueuedUpTo4096Bytes, fetched)
{
    const FetchRow& row = GetParam();
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x42, 0x43});
    EXPECT_EQ(r.read(), (Bytes{0x41, 0x42, 0x43}));

    // Set only after the first fetch, which would otherwise be cut short as well: with InputLen 2
    // it would hand out 41 42 and leave 43 queued.
    r.comm.setInputLen(row.inputLen);
    r.fake.receive(std::size_t(row.queued), 0x55);
    r.fake.calls.clear();
    std::uint8_t* data = nullptr;
    // An ASSERT, because the row's index bounds the pointer ranges read below; with a smaller
    // result they could run past what was handed out.
    ASSERT_EQ(r.comm.ReadCommData(data), row.highIndex);
    EXPECT_EQ(int(r.fake.receiveQueue.size()), row.left);
    const Lines calls = r.driverCalls();
    // Only the reads are compared. A fetch also makes other driver calls, and listing them in
    // every row would tie the table to more than the amount read.
    Lines madeReads;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(madeReads),
                 [](const std::string& call) { return call.starts_with("read"); });
    EXPECT_EQ(madeReads, row.reads);
    if (row.previousAgain) {
        EXPECT_EQ(Bytes(data, data + 3), (Bytes{0x41, 0x42, 0x43}));
        // The overfull queue is discarded by a purge of 0x8, not read and thrown away: the row
        // expects no read at all and 0 bytes left.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "purge 0x8"), calls.end());
    } else {
        EXPECT_EQ(Bytes(data, data + row.highIndex + 1), Bytes(std::size_t(row.highIndex + 1), 0x55));
    }
}

// The amount read is the smallest of what is queued, InputLen if it is not 0, and 4096. With 5
// queued and InputLen 2 that is 2 bytes, last index 1, and 3 left for the next fetch. A queue of
// 4097 with no InputLen is not cut to 4096 but dropped whole.
INSTANTIATE_TEST_SUITE_P(
    SerialComponent, AFetchTakesWhatIsQueuedUpTo4096Bytes,
    ::testing::Values(FetchRow{{"4096 queued: all taken"}, 4096, 0, 4095, 0, {"read 4096"}, false},
                      FetchRow{{"4097 queued: queue emptied, the last fetch handed out again"}, 4097, 0, 2, 0, {}, true},
                      FetchRow{{"InputLen 2 of 5 queued"}, 5, 2, 1, 3, {"read 2"}, false},
                      FetchRow{{"InputLen 10 with 3 queued: the 3, no waiting"}, 3, 10, 2, 0, {"read 3"}, false},
                      FetchRow{{"InputLen 5000 with 4096 queued: never past ReadBuffer"},
                               4096, 5000, 4095, 0, {"read 4096"}, false}),
    rowName);

// Input and ReadCommData take the same bytes off the queue but hand them out differently. For 41
// 00 42 Input gives "A", and the 42 is gone with it, as the empty second call shows. A frame such
// as kReadStateFrame, with its 00 in fifth place, has to be fetched with ReadCommData.
TEST(SerialComponent, aZeroByteEndsTheTextButStaysInTheBytes)
{
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x00, 0x42});
    EXPECT_EQ(r.read(), (Bytes{0x41, 0x00, 0x42}));
    r.fake.receive({0x41, 0x00, 0x42});
    EXPECT_EQ(r.comm.Input(), "A");
    EXPECT_EQ(r.comm.Input(), "");  // nothing queued now
}

// The result is the same as for a successful fetch of two bytes, so the return value does not tell
// the caller that the read failed. Input works from the same kept bytes, hence "AB".
TEST(SerialComponent, aFailedReadKeepsThePreviousFetch)
{
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x42});
    EXPECT_EQ(r.read(), (Bytes{0x41, 0x42}));
    r.fake.failCall(Call::Read);
    r.fake.receive({0x43});
    EXPECT_EQ(r.read(), (Bytes{0x41, 0x42}));
    EXPECT_EQ(r.comm.Input(), "AB");
}

struct ModemChangeRow : TableRow {
    std::uint32_t lines;  // modem status bits
    const char* event;
};

// Each tick compares the driver's lines with the states kept from the tick before and reports the
// difference. All states start as off, so a line that is already on when the port opens is
// reported by the first tick.
class ModemLineChangesAreReportedOnceEitherWay : public ::testing::TestWithParam<ModemChangeRow> {};

TEST_P(ModemLineChangesAreReportedOnceEitherWay, reported)
{
    const std::uint32_t lines = GetParam().lines;
    const std::string event = GetParam().event;
    CommRig r;
    r.open();
    r.fake.modemLines = lines;
    r.ticks(1);
    EXPECT_EQ(r.events, Lines{event});
    EXPECT_EQ(r.comm.CDHolding(), bool(lines & 0x80));
    EXPECT_EQ(r.comm.DSRHolding(), bool(lines & 0x20));
    EXPECT_EQ(r.comm.RIHolding(), bool(lines & 0x40));
    EXPECT_EQ(r.comm.CTSHolding(), bool(lines & 0x10));
    r.ticks(1);
    EXPECT_EQ(r.events, Lines{event});  // no change, no event
    // The word describes the latest tick only: a tick without a change sets it back to 0.
    EXPECT_EQ(r.comm.CommEvent(), 0u);

    r.fake.modemLines = 0;
    r.ticks(1);
    // The event word is the same for on and off. A handler learns the direction from the Holding
    // properties, which are updated along with the event.
    EXPECT_EQ(r.events, (Lines{event, event}));  // on to off counts too
    EXPECT_TRUE(!r.comm.CDHolding() && !r.comm.DSRHolding() && !r.comm.RIHolding() && !r.comm.CTSHolding());
}

// Status bits and event bits are numbered differently: CD is 0x80 in the status but 0x20 in the
// event, DSR 0x20 and 0x10, RI 0x40 and 0x100, CTS 0x10 and 0x8. Several changes in one tick share
// one event: all four give 0x20 + 0x10 + 0x100 + 0x8 = 0x138.
INSTANTIATE_TEST_SUITE_P(SerialComponent, ModemLineChangesAreReportedOnceEitherWay,
                         ::testing::Values(ModemChangeRow{{"CD and DSR on"}, 0xA0, "modem 0x30"},
                                           ModemChangeRow{{"RI on"}, 0x40, "modem 0x100"},
                                           ModemChangeRow{{"CTS on"}, 0x10, "modem 0x8"},
                                           ModemChangeRow{{"all four on"}, 0xF0, "modem 0x138"}),
                         rowName);

// Neither the close nor the open resets the kept line states. If one did, the tick after the
// reopen would see CD go from off to on and report it a second time.
TEST(SerialComponent, lineStatesSurviveACloseAndReopen)
{
    CommRig r;
    r.open();
    r.fake.modemLines = 0x80;  // CD
    r.ticks(1);
    r.comm.setPortOpen(false);
    EXPECT_TRUE(r.comm.CDHolding());
    r.comm.setPortOpen(true);
    r.ticks(1);
    EXPECT_EQ(r.events, Lines{"modem 0x20"});  // CD still on: nothing new
    r.fake.modemLines = 0;
    r.ticks(1);
    EXPECT_EQ(r.events, (Lines{"modem 0x20", "modem 0x20"}));
}

TEST(SerialComponent, aFailedModemQueryReportsNoChangeAndKeepsTheLineStates)
{
    CommRig r;
    r.open();
    r.fake.modemLines = 0x80;
    r.ticks(1);
    EXPECT_EQ(r.comm.CommEvent(), 0x20u);
    r.fake.failCall(Call::ModemStatus);
    r.fake.modemLines = 0;
    r.ticks(1);
    // The event word is cleared although the query failed, so the change seen one tick earlier is
    // not taken for a new one. The kept state is left alone, which is why CDHolding still says on
    // while the fake's line is off.
    EXPECT_EQ(r.comm.CommEvent(), 0u);
    EXPECT_TRUE(r.comm.CDHolding());
    EXPECT_EQ(r.events, Lines{"modem 0x20"});
}

struct ThresholdRow : TableRow {
    std::uint32_t threshold;
    int queued;
    int fired;  // OnReceiveData calls in 3 ticks, the handler taking nothing
};

// The threshold is a level, not an edge: it is compared with the queued count afresh on each tick.
// A handler that leaves the bytes is called again 100 ms later, so one byte at threshold 1 fires
// three times in three ticks.
class ReceiveThresholdDecidesOnEveryTick : public ::testing::TestWithParam<ThresholdRow> {};

TEST_P(ReceiveThresholdDecidesOnEveryTick, fired)
{
    CommRig r;
    r.open();
    r.comm.setRThreshold(GetParam().threshold);
    r.fake.receive(std::size_t(GetParam().queued), 0x55);
    r.ticks(3);
    EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "data"), GetParam().fired);
}

// Threshold 0 switches the event off altogether, even with 5000 bytes queued; it does not mean "at
// least 0".
INSTANTIATE_TEST_SUITE_P(
    SerialComponent, ReceiveThresholdDecidesOnEveryTick,
    ::testing::Values(ThresholdRow{{"0 never fires"}, 0, 5000, 0},
                      ThresholdRow{{"1 fires on every tick with a byte queued"}, 1, 1, 3},
                      ThresholdRow{{"3 with 2 queued does not fire"}, 3, 2, 0},
                      ThresholdRow{{"3 with 3 queued fires"}, 3, 3, 3},
                      ThresholdRow{{"1 with nothing queued does not fire"}, 1, 0, 0}),
    rowName);

struct TickOrderRow : TableRow {
    bool handlerFetches;
    Lines events;
};

// Bytes, a line change and an error flag are all pending before one single tick, so the order of
// the recorded lines is the order of the steps inside that tick.
class ATickRaisesDataThenModemThenError : public ::testing::TestWithParam<TickOrderRow> {};

TEST_P(ATickRaisesDataThenModemThenError, raised)
{
    const bool handlerFetches = GetParam().handlerFetches;
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    // Replaces the handler CommRig installed, because this one may fetch. The fetch overwrites the
    // same error word that the tick consults in its last step.
    r.comm.OnReceiveData = [&](TComm&) {
        r.events.push_back("data");
        if (handlerFetches) r.read();
    };
    r.fake.receive({0x68, 0x01});
    r.fake.modemLines = 0x80;
    r.fake.pendingErrors = 0x8;
    r.ticks(1);
    EXPECT_EQ(r.events, GetParam().events);
    EXPECT_EQ(r.comm.CommError(), handlerFetches ? 0u : 0x8u);
}

INSTANTIATE_TEST_SUITE_P(
    SerialComponent, ATickRaisesDataThenModemThenError,
    ::testing::Values(TickOrderRow{{"handler leaves the bytes"}, false, {"data", "modem 0x20", "error 0x8"}},
                      // The tick's clear-error call has already taken the driver's flags, and
                      // the handler's own fetch puts its empty flags in the word.
                      TickOrderRow{{"handler fetches: its empty flags replace the tick's"}, true, {"data", "modem 0x20"}}),
    rowName);

struct MessageLoopRow : TableRow {
    bool portOpen;
    Lines events;
};

// Because the loop runs between the steps, other pending work can run in the middle of a tick. The
// state of the port may therefore have changed by the time the next step begins.
class AnOpenPortsTickRunsTheMessageLoopAfterEachEventStep : public ::testing::TestWithParam<MessageLoopRow> {};

TEST_P(AnOpenPortsTickRunsTheMessageLoopAfterEachEventStep, ran)
{
    CommRig r;
    if (GetParam().portOpen) r.open();
    // Set in both rows, together with the pending bytes, line and error, so that the silence of
    // the closed row comes from the closed port and not from a lack of things to report.
    r.comm.setRThreshold(1);
    r.fake.receive({0x68, 0x01});
    r.fake.modemLines = 0x80;
    r.fake.pendingErrors = 0x8;
    r.sim.onProcessMessages = [&] { r.events.push_back("loop"); };
    r.ticks(1);
    EXPECT_EQ(r.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    SerialComponent, AnOpenPortsTickRunsTheMessageLoopAfterEachEventStep,
    ::testing::Values(MessageLoopRow{{"open: after data, after modem, after error"},
                                     true,
                                     {"data", "loop", "modem 0x20", "loop", "error 0x8", "loop"}},
                      MessageLoopRow{{"closed: the tick does nothing"}, false, {}}),
    rowName);

// A failure, how it is provoked, and how the component reports it.
struct RaisedFailureRow : TableRow {
    std::function<void(CommRig&)> provoke;
    std::string message;
    Lines driverCalls;  // made by the failing operation
};

// These failures leave the component as an ECommError for the caller to catch; the message list
// stays empty. The check after the failure matters as much as the message: a half-opened port
// would show up as driver calls on the next tick or as an open that no longer works.
class FailuresRaiseTheirMessageAndChangeNothing : public ::testing::TestWithParam<RaisedFailureRow> {};

TEST_P(FailuresRaiseTheirMessageAndChangeNothing, raised)
{
    CommRig r;
    // Stays empty if nothing is thrown, so a missing exception fails the comparison of the message
    // below.
    std::string raised;
    try {
        GetParam().provoke(r);
    } catch (const links::ECommError& e) {
        raised = e.what();
    }
    EXPECT_EQ(raised, GetParam().message);
    EXPECT_EQ(r.driverCalls(), GetParam().driverCalls);
    EXPECT_FALSE(r.comm.PortOpen());
    EXPECT_TRUE(r.sim.messages.empty());

    // Nothing was left half done: the next tick does nothing, an open works.
    r.fake.calls.clear();
    // Both are lifted without asking which one the row had set. The refusal reason of the second
    // row stays in the fake, but the open no longer fails, so it plays no part.
    r.fake.failCall(Call::Open, false);
    r.fake.failCall(Call::SetupQueues, false);
    r.ticks(1);
    EXPECT_TRUE(r.fake.calls.empty());
    r.comm.setPortOpen(true);
    EXPECT_TRUE(r.comm.PortOpen());
}

INSTANTIATE_TEST_SUITE_P(
    SerialComponent, FailuresRaiseTheirMessageAndChangeNothing,
    ::testing::Values(RaisedFailureRow{{"the port will not open"},
                                       [](CommRig& r) {
                                           r.fake.failCall(Call::Open);
                                           r.comm.setPortOpen(true);
                                       },
                                       "com open error！",
                                       {"open COM2"}},
                      RaisedFailureRow{{"the port is not ours to open: the same words, whatever the reason"},
                                       [](CommRig& r) {
                                           r.fake.failCall(Call::Open);
                                           // The reason and its text are given to the component
                                           // but must not turn up in the message: the row expects
                                           // the very words of the row above.
                                           r.fake.openRefusal = {platform::SerialOpenFailure::NoPermission,
                                                                 "Permission denied"};
                                           r.comm.setPortOpen(true);
                                       },
                                       "com open error！",
                                       {"open COM2"}},
                      RaisedFailureRow{{"its queues cannot be set: the new handle is closed"},
                                       [](CommRig& r) {
                                           // Here the port is already open when the failure comes,
                                           // and PortOpen stays false, so the caller has no means
                                           // of closing it. The component must do it itself, hence
                                           // the "close" at the end of the expected calls.
                                           r.fake.failCall(Call::SetupQueues);
                                           r.comm.setPortOpen(true);
                                       },
                                       "不能设置串口缓冲！",
                                       {"open COM2", "setup 4096 4096", "close"}},
                      RaisedFailureRow{{"Input with no port open"}, [](CommRig& r) { r.comm.Input(); },
                                       "COM 口没有打开!", {}},
                      RaisedFailureRow{{"ReadCommData with no port open"}, [](CommRig& r) { r.read(); },
                                       "COM 口没有要开!", {}}),
    rowName);

struct BoxFailureRow : TableRow {
    bool portOpen;
    std::string message;
};

// These two are shown in an error box by the component itself, and the call returns normally. No
// driver call is made in either case; in particular, a second open neither closes nor reopens the
// port.
class FailuresShowTheirBoxAndCarryOn : public ::testing::TestWithParam<BoxFailureRow> {};

TEST_P(FailuresShowTheirBoxAndCarryOn, shown)
{
    const bool portOpen = GetParam().portOpen;
    CommRig r;
    if (portOpen) {
        r.open();
        r.comm.setPortOpen(true);
    } else {
        // False is the only sign the caller gets from the return value that no port was open;
        // failing writes on an open port still return true.
        EXPECT_FALSE(r.comm.WriteCommData(kReadStateFrame.data(), 6));
    }
    ASSERT_EQ(r.sim.messages.size(), 1u);
    EXPECT_EQ(r.sim.messages[0].text, GetParam().message);
    EXPECT_TRUE(r.sim.messages[0].icon == platform::MessageIcon::Error);
    EXPECT_EQ(r.comm.PortOpen(), portOpen);
    EXPECT_EQ(r.driverCalls(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(SerialComponent, FailuresShowTheirBoxAndCarryOn,
                         ::testing::Values(BoxFailureRow{{"PortOpen written true while open"}, true, "COM 口已打开!"},
                                           BoxFailureRow{{"WriteCommData with no port open"}, false,
                                                         "COM 口没有打开!"}),
                         rowName);

struct RefusedSettingsRow : TableRow {
    bool getFails;  // else the set is refused
    int sets;
};

// An open counts as done once the port and its queues are there. Line settings that did not take
// are not reported in any way, so PortOpen being true does not prove that the baud rate is in
// force.
class LineSettingsTheDriverRefusesOrCannotReportLeaveThePortOpen
    : public ::testing::TestWithParam<RefusedSettingsRow> {};

TEST_P(LineSettingsTheDriverRefusesOrCannotReportLeaveThePortOpen, open)
{
    CommRig r;
    r.fake.failCall(GetParam().getFails ? Call::GetLineSettings : Call::SetLineSettings);
    r.comm.setPortOpen(true);
    EXPECT_TRUE(r.comm.PortOpen());
    EXPECT_EQ(r.fake.count(Call::SetLineSettings), GetParam().sets);
    // The fake still fails the same call, so this runs the failing path once more through a
    // property write instead of the open.
    r.comm.setBaudRate(br57600);  // a change while open: reported no more than the open
    EXPECT_TRUE(r.sim.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    SerialComponent, LineSettingsTheDriverRefusesOrCannotReportLeaveThePortOpen,
    ::testing::Values(RefusedSettingsRow{{"the driver refuses the settings"}, false, 1},
                      // With no record from the driver there is nothing to keep, so nothing is set.
                      RefusedSettingsRow{{"the driver cannot report its settings"}, true, 0}),
    rowName);

// The handler pulls the port away while the tick is still running. The tick does not look at the
// port again after the handler; it goes on to the modem step, which throws for want of a port, and
// that ends it before the error step.
TEST(SerialComponent, aPortClosedInsideTheReceiveHandlerEndsTheTickWithAnError)
{
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    r.comm.OnReceiveData = [&](TComm& sender) {
        r.events.push_back("data");
        sender.setPortOpen(false);
    };
    r.fake.receive({0x68});
    r.fake.modemLines = 0x80;
    r.fake.pendingErrors = 0x8;

    // The platform's timer hands this to the standard exception display.
    r.ticks(1);
    ASSERT_EQ(r.sim.messages.size(), 1u);
    EXPECT_EQ(r.sim.messages[0].text, "COM 口没有打开!");
    EXPECT_TRUE(r.sim.messages[0].icon == platform::MessageIcon::Error);
    EXPECT_EQ(r.events, Lines{"data"});  // the tick ended at the modem check
    EXPECT_FALSE(r.comm.PortOpen());
    EXPECT_EQ(r.fake.count(Call::Close), 1);

    r.fake.calls.clear();
    // The timer is still running after the exception, but the ticks now find the port closed and
    // make no driver call.
    r.ticks(3);
    EXPECT_TRUE(r.fake.calls.empty());
    EXPECT_EQ(r.events, Lines{"data"});
}

// The exception leaves the tick at the point of the handler, so the modem change pending at the
// same time is not reported. The byte stays queued and the timer goes on, so the next tick calls
// the handler again and a second message appears.
TEST(SerialComponent, aHandlerThatThrowsEndsOnlyItsOwnTick)
{
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    r.comm.OnReceiveData = [&](TComm&) {
        r.events.push_back("data");
        throw std::runtime_error("handler failed");
    };
    r.fake.receive({0x68});
    r.fake.modemLines = 0x80;
    r.ticks(1);
    EXPECT_EQ(r.events, Lines{"data"});
    r.ticks(1);
    EXPECT_EQ(r.events, (Lines{"data", "data"}));  // the next tick ran from the start
    ASSERT_EQ(r.sim.messages.size(), 2u);
    // The display adds a full stop to "handler failed", whereas "COM 口没有打开!" in the test above is
    // shown without one.
    EXPECT_EQ(r.sim.messages[1].text, "handler failed.");
}

// The number of queued bytes comes from the same driver query as the error flags. When it fails,
// the count is taken as 0, so two queued bytes do not reach a threshold of 1 and a fetch finds
// nothing to read.
TEST(SerialComponent, aFailedErrorQueryCountsAsNothingQueuedAndNoErrors)
{
    CommRig r;
    r.open();
    r.fake.receive({0x41});
    r.read();
    r.comm.setRThreshold(1);
    r.fake.receive({0x42, 0x43});
    r.fake.pendingErrors = 0x8;
    r.fake.failCall(Call::ClearError);
    r.ticks(2);
    EXPECT_EQ(r.events, Lines{});
    EXPECT_EQ(r.comm.CommError(), 0u);
    EXPECT_EQ(r.comm.DataCount(), 0u);
    // Not the 41 of the first fetch: a fetch that finds nothing queued empties the kept bytes,
    // whereas one whose read fails keeps them.
    EXPECT_EQ(r.read(), Bytes{});            // nothing queued: the fetch empties, it reads nothing
    EXPECT_EQ(r.fake.count(Call::Read), 1);  // only the first fetch's
}

TEST(SerialComponent, aVanishedDeviceKeepsThePollQuiet)
{
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    r.fake.receive({0x68, 0x01});
    r.fake.modemLines = 0x80;
    r.ticks(1);
    EXPECT_EQ(r.events, (Lines{"data", "modem 0x20"}));

    r.fake.failEveryCall();  // the adapter is pulled
    r.fake.calls.clear();
    r.ticks(50);
    EXPECT_EQ(r.events, (Lines{"data", "modem 0x20"}));
    EXPECT_TRUE(r.sim.messages.empty());
    // 50 ticks at two calls each. The failed error query counts as nothing queued, so no data
    // event and no fetch follow, and the failed modem query counts as no change, so a lost device
    // costs no more than an idle one.
    EXPECT_EQ(r.fake.calls.size(), 100u);  // two cheap queries a tick, nothing more
    // The component does not notice the loss by itself; the port counts as open until someone
    // closes it.
    EXPECT_TRUE(r.comm.PortOpen());

    r.comm.setPortOpen(false);  // closing still works
    EXPECT_FALSE(r.comm.PortOpen());
}

TEST(SerialComponent, dataCountReadsTheQueueAndWritingZeroEmptiesIt)
{
    CommRig r;
    r.comm.setDataCount(0);  // no port: no effect
    EXPECT_TRUE(r.fake.calls.empty());

    r.open();
    r.fake.receive({1, 2, 3});
    r.fake.pendingErrors = 0x2;
    // Reading this property is not free of side effects: it queries the driver, which hands over
    // its pending error flags and clears them. The 0x2 set above is lost here.
    EXPECT_EQ(r.comm.DataCount(), 3u);
    EXPECT_EQ(r.comm.CommError(), 0u);  // the read drops the flags ...
    r.ticks(1);
    EXPECT_EQ(r.events, Lines{});  // ... so no tick reports them

    r.fake.calls.clear();
    // Only a write of 0 acts on the queue; any other number, like this one, makes no driver call
    // at all.
    r.comm.setDataCount(1242372);
    EXPECT_EQ(r.driverCalls(), Lines{});
    r.comm.setDataCount(0);
    EXPECT_EQ(r.driverCalls(), Lines{"purge 0x8"});
    EXPECT_EQ(r.comm.DataCount(), 0u);
}

TEST(SerialComponent, closingKeepsTheWordsAndClosesOnce)
{
    CommRig r;
    r.open();
    r.fake.modemLines = 0x20;
    r.fake.pendingErrors = 0x4;
    r.ticks(1);
    r.comm.setPortOpen(false);
    // Closing a closed port does nothing, so the driver sees one close for the two writes.
    r.comm.setPortOpen(false);
    EXPECT_EQ(r.fake.count(Call::Close), 1);
    EXPECT_FALSE(r.comm.PortOpen());
    // The DSR status bit 0x20 set above appears as 0x10 in the event word. It and the error word
    // keep the values of the last tick after the close.
    EXPECT_EQ(r.comm.CommEvent(), 0x10u);
    EXPECT_EQ(r.comm.CommError(), 0x4u);
    EXPECT_TRUE(r.comm.DSRHolding());
}

TEST(SerialComponent, destructionStopsThePollAndLeavesThePortOpen)
{
    // Written out in full because plain "testing" would be ambiguous here between the project's
    // namespace and GoogleTest's. The parts are built by hand instead of with CommRig so that the
    // component can be destroyed while the platform and the driver are still there to be checked.
    kestrova::testing::SimPlatform sim;
    Fake fake;
    auto comm = std::make_unique<TComm>(sim, fake);
    comm->setPortOpen(true);
    // The first recorded call is the open, and its record carries the handle the driver gave out.
    const auto handle = fake.calls.front().port;
    EXPECT_EQ(sim.nextTickAt(), 100);
    comm.reset();
    // No tick is due any more. A timer that outlived the component would call into a destroyed
    // object.
    EXPECT_EQ(sim.nextTickAt(), -1);
    // The destructor does not close the port, so an owner that wants it closed has to write
    // PortOpen false first.
    EXPECT_TRUE(fake.isOpen(handle));
    EXPECT_EQ(fake.count(Call::Close), 0);
}

}  // namespace
