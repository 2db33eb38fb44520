// TComm on the scripted driver and the virtual clock: what it asks of the
// driver, what it hands out, which events a tick raises, and how each failure
// is reported.
#include "comm_rig.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace kestrova;
using namespace kestrova::test;
using links::TComm;
using links::TParity;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// "Read State" to device 1.
const Bytes kReadStateFrame{0x68, 0x01, 0xA7, 0x01, 0x00, 0xA7, 0x16};

// What a driver reports before the component touches it: every flag set and
// values of its own in the fields the component must keep.
platform::LineSettings busyDriverRecord()
{
    platform::LineSettings r;
    r.baudRate = 1200;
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

// One line-setting property: a write of the value it holds, a write of a new
// value, and how the driver's record shows the new value.
struct LineSettingProperty {
    const char* name;
    std::function<void(TComm&)> writeHeld;
    std::function<void(TComm&)> writeNew;
    std::function<bool(const platform::LineSettings&)> showsNew;
};

const std::vector<LineSettingProperty>& lineSettingProperties()
{
    static const std::vector<LineSettingProperty> all{
        {"BaudRate", [](TComm& c) { c.setBaudRate(links::br9600); }, [](TComm& c) { c.setBaudRate(links::br57600); },
         [](const platform::LineSettings& r) { return r.baudRate == 57600; }},
        {"HwHandShaking", [](TComm& c) { c.setHwHandShaking(links::hhNone); },
         [](TComm& c) { c.setHwHandShaking(links::hhRTSCTS); },
         [](const platform::LineSettings& r) { return r.flags == 0x2005; }},
        {"SwHandShaking", [](TComm& c) { c.setSwHandShaking(links::shNone); },
         [](TComm& c) { c.setSwHandShaking(links::shXonXoff); },
         [](const platform::LineSettings& r) { return r.flags == 0x301; }},
        {"DataBits", [](TComm& c) { c.setDataBits(links::DB8); }, [](TComm& c) { c.setDataBits(links::DB7); },
         [](const platform::LineSettings& r) { return r.byteSize == 7; }},
        {"Parity", [](TComm& c) { c.setParity(TParity::None); }, [](TComm& c) { c.setParity(TParity::Even); },
         [](const platform::LineSettings& r) { return r.parity == 2 && r.flags == 0x3; }},
        {"StopBits", [](TComm& c) { c.setStopBits(links::SB1); }, [](TComm& c) { c.setStopBits(links::SB2); },
         [](const platform::LineSettings& r) { return r.stopBits == 2; }},
    };
    return all;
}

// A failure and how the component reports it.
struct Failure {
    std::function<void(CommRig&)> provoke;
    QStringList driverCalls;  // made by the failing operation
};

}  // namespace

class SerialComponentTest : public QObject {
    Q_OBJECT
private slots:
    void startsClosedWithItsInitialValuesAndPollsEvery100Ms();
    void openingNamesThePortAndPreparesIt_data();
    void openingNamesThePortAndPreparesIt();
    void lineSettingsRecordIsBuiltFromTheProperties_data();
    void lineSettingsRecordIsBuiltFromTheProperties();
    void lineSettingWriteReachesTheDriverOnlyWhenItChangesAnOpenPort_data();
    void lineSettingWriteReachesTheDriverOnlyWhenItChangesAnOpenPort();
    void dtrAndRtsWritesWithNoPortOpenAreNeitherStoredNorApplied();
    void dtrAndRtsWritesOnAnOpenPortDriveTheLine_data();
    void dtrAndRtsWritesOnAnOpenPortDriveTheLine();
    void aFrameGoesOutAsOneWritePerByteWhateverTheWritesReturn_data();
    void aFrameGoesOutAsOneWritePerByteWhateverTheWritesReturn();
    void writingNothingSendsNothingAndForgetsTheLastFetch();
    void aFetchTakesWhatIsQueuedUpTo4096Bytes_data();
    void aFetchTakesWhatIsQueuedUpTo4096Bytes();
    void aZeroByteEndsTheTextButStaysInTheBytes();
    void aFailedReadKeepsThePreviousFetch();
    void modemLineChangesAreReportedOnceEitherWay_data();
    void modemLineChangesAreReportedOnceEitherWay();
    void lineStatesSurviveACloseAndReopen();
    void aFailedModemQueryReportsNoChangeAndKeepsTheLineStates();
    void receiveThresholdDecidesOnEveryTick_data();
    void receiveThresholdDecidesOnEveryTick();
    void aTickRaisesDataThenModemThenError_data();
    void aTickRaisesDataThenModemThenError();
    void anOpenPortsTickRunsTheMessageLoopAfterEachEventStep_data();
    void anOpenPortsTickRunsTheMessageLoopAfterEachEventStep();
    void failuresRaiseTheirMessageAndChangeNothing_data();
    void failuresRaiseTheirMessageAndChangeNothing();
    void failuresShowTheirBoxAndCarryOn_data();
    void failuresShowTheirBoxAndCarryOn();
    void lineSettingsTheDriverRefusesOrCannotReportLeaveThePortOpen_data();
    void lineSettingsTheDriverRefusesOrCannotReportLeaveThePortOpen();
    void aPortClosedInsideTheReceiveHandlerEndsTheTickWithAnError();
    void aHandlerThatThrowsEndsOnlyItsOwnTick();
    void aFailedErrorQueryCountsAsNothingQueuedAndNoErrors();
    void aVanishedDeviceKeepsThePollQuiet();
    void dataCountReadsTheQueueAndWritingZeroEmptiesIt();
    void closingKeepsTheWordsAndClosesOnce();
    void destructionStopsThePollAndLeavesThePortOpen();
};

void SerialComponentTest::startsClosedWithItsInitialValuesAndPollsEvery100Ms()
{
    CommRig r;
    TComm& c = r.comm;
    QCOMPARE(c.CommPort(), links::pnCOM2);
    QVERIFY(!c.PortOpen());
    QCOMPARE(c.BaudRate(), links::br9600);
    QCOMPARE(c.HwHandShaking(), links::hhNone);
    QCOMPARE(c.SwHandShaking(), links::shNone);
    QCOMPARE(c.DataBits(), links::DB8);
    QVERIFY(c.Parity() == TParity::None);
    QCOMPARE(c.StopBits(), links::SB1);
    QCOMPARE(c.CommEvent(), 0u);
    QCOMPARE(c.CommError(), 0u);
    QCOMPARE(c.InputLen(), 0u);
    QCOMPARE(c.RThreshold(), 0u);
    QVERIFY(!c.CDHolding() && !c.DSRHolding() && !c.RIHolding() && !c.CTSHolding());
    QVERIFY(!c.DTREnabled() && !c.RTSEnabled());
    QCOMPARE(c.DataCount(), 0u);  // no port, nothing queued

    QCOMPARE(r.sim.nextTickAt(), 100);
    r.ticks(10);
    QCOMPARE(r.sim.nextTickAt(), 1100);
    QVERIFY(r.fake.calls.empty());  // ticks do nothing while closed
}

void SerialComponentTest::openingNamesThePortAndPreparesIt_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("pnCOM1") << int(links::pnCOM1) << "COM1";
    QTest::newRow("pnCOM10") << int(links::pnCOM10) << "COM10";
    QTest::newRow("pnCOM16") << int(links::pnCOM16) << "COM16";
}

void SerialComponentTest::openingNamesThePortAndPreparesIt()
{
    QFETCH(int, port);
    QFETCH(QString, name);
    CommRig r;
    r.comm.setCommPort(static_cast<links::TComPortNumber>(port));
    r.comm.setPortOpen(true);
    QVERIFY(r.comm.PortOpen());
    QCOMPARE(r.driverCalls(),
             (QStringList{"open " + name, "setup 4096 4096", "purge 0xf", "get state", "set state"}));
    QVERIFY(r.sim.messages.empty());
}

void SerialComponentTest::lineSettingsRecordIsBuiltFromTheProperties_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("hw");
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<uint>("bitsPerSecond");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<int>("parityField");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("stopField");

    using namespace links;
    const int none = int(TParity::None);
    QTest::newRow("defaults: binary only, every driver flag cleared")
        << int(br9600) << int(hhNone) << int(shNone) << none << int(DB8) << int(SB1) << 9600u << 0x1u << 0 << 8 << 0;
    QTest::newRow("odd parity, RTS/CTS and XON/XOFF")
        << int(br9600) << int(hhRTSCTS) << int(shXonXoff) << int(TParity::Odd) << int(DB8) << int(SB1) << 9600u
        << 0x2307u << 1 << 8 << 0;
    QTest::newRow("RTS held on") << int(br9600) << int(hhNoneRTSON) << int(shNone) << none << int(DB8) << int(SB1)
                                 << 9600u << 0x1001u << 0 << 8 << 0;
    QTest::newRow("even parity, 7 bits, 2 stop bits") << int(br4800) << int(hhNone) << int(shNone)
                                                       << int(TParity::Even) << int(DB7) << int(SB2) << 4800u << 0x3u
                                                       << 2 << 7 << 2;
    QTest::newRow("mark parity") << int(br9600) << int(hhNone) << int(shNone) << int(TParity::Mark) << int(DB8)
                                 << int(SB1) << 9600u << 0x3u << 3 << 8 << 0;
    QTest::newRow("space parity, 5 bits, 1.5 stop bits") << int(br9600) << int(hhNone) << int(shNone)
                                                          << int(TParity::Space) << int(DB5) << int(SB1_5) << 9600u
                                                          << 0x3u << 4 << 5 << 1;
    QTest::newRow("br110") << int(br110) << 0 << 0 << none << int(DB8) << 0 << 110u << 0x1u << 0 << 8 << 0;
    QTest::newRow("br14400") << int(br14400) << 0 << 0 << none << int(DB8) << 0 << 14400u << 0x1u << 0 << 8 << 0;
    QTest::newRow("br56000") << int(br56000) << 0 << 0 << none << int(DB8) << 0 << 56000u << 0x1u << 0 << 8 << 0;
    QTest::newRow("br115200") << int(br115200) << 0 << 0 << none << int(DB8) << 0 << 115200u << 0x1u << 0 << 8 << 0;
    QTest::newRow("an ordinal above br115200") << 13 << 0 << 0 << none << int(DB8) << 0 << 115200u << 0x1u << 0 << 8
                                               << 0;
}

void SerialComponentTest::lineSettingsRecordIsBuiltFromTheProperties()
{
    QFETCH(int, baud);
    QFETCH(int, hw);
    QFETCH(int, sw);
    QFETCH(int, parity);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    CommRig r;
    r.fake.driverSettings = busyDriverRecord();
    r.comm.setBaudRate(static_cast<links::TBaudRate>(baud));
    r.comm.setHwHandShaking(static_cast<links::THWHandShaking>(hw));
    r.comm.setSwHandShaking(static_cast<links::TSWHandShaking>(sw));
    r.comm.setParity(static_cast<TParity>(parity));
    r.comm.setDataBits(static_cast<links::TDataBits>(dataBits));
    r.comm.setStopBits(static_cast<links::TStopBits>(stopBits));
    r.comm.setPortOpen(true);

    const auto sets = r.fake.callsOf(Call::SetLineSettings);
    QCOMPARE(sets.size(), 1u);
    const platform::LineSettings& set = sets.front().settings;
    QFETCH(uint, flags);
    QTEST(set.baudRate, "bitsPerSecond");
    QCOMPARE(QString::number(set.flags, 16), QString::number(flags, 16));
    QTEST(int(set.parity), "parityField");
    QTEST(int(set.byteSize), "byteSize");
    QTEST(int(set.stopBits), "stopField");
    // The fields the component does not decide stay as the driver reported them.
    const platform::LineSettings was = busyDriverRecord();
    QCOMPARE(set.xonLimit, was.xonLimit);
    QCOMPARE(set.xoffLimit, was.xoffLimit);
    QCOMPARE(set.xonChar, was.xonChar);
    QCOMPARE(set.xoffChar, was.xoffChar);
    QCOMPARE(set.errorChar, was.errorChar);
    QCOMPARE(set.eofChar, was.eofChar);
    QCOMPARE(set.evtChar, was.evtChar);
}

void SerialComponentTest::lineSettingWriteReachesTheDriverOnlyWhenItChangesAnOpenPort_data()
{
    QTest::addColumn<int>("property");
    for (std::size_t i = 0; i < lineSettingProperties().size(); ++i)
        QTest::newRow(lineSettingProperties()[i].name) << int(i);
}

void SerialComponentTest::lineSettingWriteReachesTheDriverOnlyWhenItChangesAnOpenPort()
{
    QFETCH(int, property);
    const LineSettingProperty& p = lineSettingProperties()[std::size_t(property)];

    CommRig open;
    open.open();
    p.writeHeld(open.comm);
    QCOMPARE(open.driverCalls(), QStringList{});
    p.writeNew(open.comm);
    QCOMPARE(open.driverCalls(), (QStringList{"get state", "set state"}));
    QVERIFY(p.showsNew(open.fake.callsOf(Call::SetLineSettings).back().settings));
    p.writeNew(open.comm);
    QCOMPARE(open.fake.count(Call::SetLineSettings), 1);

    CommRig closed;
    p.writeNew(closed.comm);
    QVERIFY(closed.fake.calls.empty());  // stored only ...
    closed.comm.setPortOpen(true);
    QVERIFY(p.showsNew(closed.fake.callsOf(Call::SetLineSettings).back().settings));  // ... and applied at the open
}

void SerialComponentTest::dtrAndRtsWritesWithNoPortOpenAreNeitherStoredNorApplied()
{
    CommRig r;
    r.comm.setDTREnabled(true);
    r.comm.setRTSEnabled(true);
    QVERIFY(!r.comm.DTREnabled());
    QVERIFY(!r.comm.RTSEnabled());
    QVERIFY(r.fake.calls.empty());
    r.comm.setPortOpen(true);
    QCOMPARE(r.fake.count(Call::Escape), 0);  // nothing is reapplied at the open
    QCOMPARE(r.fake.callsOf(Call::SetLineSettings).back().settings.flags, 0x1u);  // both lines low
}

void SerialComponentTest::dtrAndRtsWritesOnAnOpenPortDriveTheLine_data()
{
    QTest::addColumn<bool>("dtr");  // else RTS
    QTest::addColumn<bool>("value");
    QTest::addColumn<QString>("call");
    QTest::newRow("DTR on: SETDTR") << true << true << "escape 5";
    QTest::newRow("DTR off: CLRDTR") << true << false << "escape 6";
    QTest::newRow("RTS on: SETRTS") << false << true << "escape 3";
    QTest::newRow("RTS off: CLRRTS") << false << false << "escape 4";
}

void SerialComponentTest::dtrAndRtsWritesOnAnOpenPortDriveTheLine()
{
    QFETCH(bool, dtr);
    QFETCH(bool, value);
    QFETCH(QString, call);
    CommRig r;
    r.open();
    r.fake.failCall(Call::Escape);  // the result is not looked at
    if (dtr)
        r.comm.setDTREnabled(value);
    else
        r.comm.setRTSEnabled(value);
    QCOMPARE(r.driverCalls(), QStringList{call});
    QCOMPARE(dtr ? r.comm.DTREnabled() : r.comm.RTSEnabled(), value);
}

void SerialComponentTest::aFrameGoesOutAsOneWritePerByteWhateverTheWritesReturn_data()
{
    QTest::addColumn<bool>("writesFail");
    QTest::newRow("writes succeed") << false;
    QTest::newRow("every write fails") << true;
}

void SerialComponentTest::aFrameGoesOutAsOneWritePerByteWhateverTheWritesReturn()
{
    QFETCH(bool, writesFail);
    CommRig r;
    r.open();
    r.fake.failCall(Call::Write, writesFail);
    QVERIFY(r.comm.WriteCommData(kReadStateFrame.data(), 6));
    QCOMPARE(r.driverCalls(), (QStringList{"write 68", "write 01", "write A7", "write 01", "write 00", "write A7",
                                           "write 16"}));
}

void SerialComponentTest::writingNothingSendsNothingAndForgetsTheLastFetch()
{
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x42});
    QCOMPARE(r.read(), (Bytes{0x41, 0x42}));

    const std::uint8_t unused = 0;
    QVERIFY(r.comm.WriteCommData(&unused, -1));
    QCOMPARE(r.fake.count(Call::Write), 0);

    // A fetch that finds too much hands out what the last fetch left: nothing now.
    r.fake.receive(4097, 0x55);
    std::uint8_t sentinel = 0;
    std::uint8_t* data = &sentinel;
    QCOMPARE(r.comm.ReadCommData(data), -1);
    QCOMPARE(data, nullptr);
}

void SerialComponentTest::aFetchTakesWhatIsQueuedUpTo4096Bytes_data()
{
    QTest::addColumn<int>("queued");
    QTest::addColumn<uint>("inputLen");
    QTest::addColumn<int>("highIndex");
    QTest::addColumn<int>("left");             // still queued afterwards
    QTest::addColumn<QStringList>("reads");    // driver reads of the second fetch
    QTest::addColumn<bool>("previousAgain");   // hands out the first fetch's 41 42 43 again

    QTest::newRow("4096 queued: all taken") << 4096 << 0u << 4095 << 0 << QStringList{"read 4096"} << false;
    QTest::newRow("4097 queued: queue emptied, the last fetch handed out again")
        << 4097 << 0u << 2 << 0 << QStringList{} << true;
    QTest::newRow("InputLen 2 of 5 queued") << 5 << 2u << 1 << 3 << QStringList{"read 2"} << false;
    QTest::newRow("InputLen 10 with 3 queued: the 3, no waiting") << 3 << 10u << 2 << 0 << QStringList{"read 3"}
                                                                    << false;
    QTest::newRow("InputLen 5000 with 4096 queued: never past ReadBuffer")
        << 4096 << 5000u << 4095 << 0 << QStringList{"read 4096"} << false;
}

void SerialComponentTest::aFetchTakesWhatIsQueuedUpTo4096Bytes()
{
    QFETCH(int, queued);
    QFETCH(uint, inputLen);
    QFETCH(int, highIndex);
    QFETCH(int, left);
    QFETCH(QStringList, reads);
    QFETCH(bool, previousAgain);
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x42, 0x43});
    QCOMPARE(r.read(), (Bytes{0x41, 0x42, 0x43}));

    r.comm.setInputLen(inputLen);
    r.fake.receive(std::size_t(queued), 0x55);
    r.fake.calls.clear();
    std::uint8_t* data = nullptr;
    QCOMPARE(r.comm.ReadCommData(data), highIndex);
    QCOMPARE(int(r.fake.receiveQueue.size()), left);
    QStringList madeReads = r.driverCalls().filter("read");
    QCOMPARE(madeReads, reads);
    if (previousAgain) {
        QCOMPARE(Bytes(data, data + 3), (Bytes{0x41, 0x42, 0x43}));
        QVERIFY(r.driverCalls().contains("purge 0x8"));
    }
    else
        QCOMPARE(Bytes(data, data + highIndex + 1), Bytes(std::size_t(highIndex + 1), 0x55));
}

void SerialComponentTest::aZeroByteEndsTheTextButStaysInTheBytes()
{
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x00, 0x42});
    QCOMPARE(r.read(), (Bytes{0x41, 0x00, 0x42}));
    r.fake.receive({0x41, 0x00, 0x42});
    QCOMPARE(q(r.comm.Input()), "A");
    QCOMPARE(q(r.comm.Input()), "");  // nothing queued now
}

void SerialComponentTest::aFailedReadKeepsThePreviousFetch()
{
    CommRig r;
    r.open();
    r.fake.receive({0x41, 0x42});
    QCOMPARE(r.read(), (Bytes{0x41, 0x42}));
    r.fake.failCall(Call::Read);
    r.fake.receive({0x43});
    QCOMPARE(r.read(), (Bytes{0x41, 0x42}));
    QCOMPARE(q(r.comm.Input()), "AB");
}

void SerialComponentTest::modemLineChangesAreReportedOnceEitherWay_data()
{
    QTest::addColumn<uint>("lines");  // modem status bits
    QTest::addColumn<QString>("event");
    QTest::newRow("CD and DSR on") << 0xA0u << "modem 0x30";
    QTest::newRow("RI on") << 0x40u << "modem 0x100";
    QTest::newRow("CTS on") << 0x10u << "modem 0x8";
    QTest::newRow("all four on") << 0xF0u << "modem 0x138";
}

void SerialComponentTest::modemLineChangesAreReportedOnceEitherWay()
{
    QFETCH(uint, lines);
    QFETCH(QString, event);
    CommRig r;
    r.open();
    r.fake.modemLines = lines;
    r.ticks(1);
    QCOMPARE(r.events, QStringList{event});
    QCOMPARE(r.comm.CDHolding(), bool(lines & 0x80));
    QCOMPARE(r.comm.DSRHolding(), bool(lines & 0x20));
    QCOMPARE(r.comm.RIHolding(), bool(lines & 0x40));
    QCOMPARE(r.comm.CTSHolding(), bool(lines & 0x10));
    r.ticks(1);
    QCOMPARE(r.events, QStringList{event});  // no change, no event
    QCOMPARE(r.comm.CommEvent(), 0u);

    r.fake.modemLines = 0;
    r.ticks(1);
    QCOMPARE(r.events, (QStringList{event, event}));  // on to off counts too
    QVERIFY(!r.comm.CDHolding() && !r.comm.DSRHolding() && !r.comm.RIHolding() && !r.comm.CTSHolding());
}

void SerialComponentTest::lineStatesSurviveACloseAndReopen()
{
    CommRig r;
    r.open();
    r.fake.modemLines = 0x80;  // CD
    r.ticks(1);
    r.comm.setPortOpen(false);
    QVERIFY(r.comm.CDHolding());
    r.comm.setPortOpen(true);
    r.ticks(1);
    QCOMPARE(r.events, QStringList{"modem 0x20"});  // CD still on: nothing new
    r.fake.modemLines = 0;
    r.ticks(1);
    QCOMPARE(r.events, (QStringList{"modem 0x20", "modem 0x20"}));
}

void SerialComponentTest::aFailedModemQueryReportsNoChangeAndKeepsTheLineStates()
{
    CommRig r;
    r.open();
    r.fake.modemLines = 0x80;
    r.ticks(1);
    QCOMPARE(r.comm.CommEvent(), 0x20u);
    r.fake.failCall(Call::ModemStatus);
    r.fake.modemLines = 0;
    r.ticks(1);
    QCOMPARE(r.comm.CommEvent(), 0u);
    QVERIFY(r.comm.CDHolding());
    QCOMPARE(r.events, QStringList{"modem 0x20"});
}

void SerialComponentTest::receiveThresholdDecidesOnEveryTick_data()
{
    QTest::addColumn<uint>("threshold");
    QTest::addColumn<int>("queued");
    QTest::addColumn<int>("fired");  // OnReceiveData calls in 3 ticks, the handler taking nothing
    QTest::newRow("0 never fires") << 0u << 5000 << 0;
    QTest::newRow("1 fires on every tick with a byte queued") << 1u << 1 << 3;
    QTest::newRow("3 with 2 queued does not fire") << 3u << 2 << 0;
    QTest::newRow("3 with 3 queued fires") << 3u << 3 << 3;
    QTest::newRow("1 with nothing queued does not fire") << 1u << 0 << 0;
}

void SerialComponentTest::receiveThresholdDecidesOnEveryTick()
{
    QFETCH(uint, threshold);
    QFETCH(int, queued);
    CommRig r;
    r.open();
    r.comm.setRThreshold(threshold);
    r.fake.receive(std::size_t(queued), 0x55);
    r.ticks(3);
    QTEST(int(r.events.count("data")), "fired");
}

void SerialComponentTest::aTickRaisesDataThenModemThenError_data()
{
    QTest::addColumn<bool>("handlerFetches");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("handler leaves the bytes") << false << QStringList{"data", "modem 0x20", "error 0x8"};
    // The tick's clear-error call has already taken the driver's flags, and
    // the handler's own fetch puts its empty flags in the word.
    QTest::newRow("handler fetches: its empty flags replace the tick's") << true << QStringList{"data", "modem 0x20"};
}

void SerialComponentTest::aTickRaisesDataThenModemThenError()
{
    QFETCH(bool, handlerFetches);
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    r.comm.OnReceiveData = [&](TComm&) {
        r.events << "data";
        if (handlerFetches) r.read();
    };
    r.fake.receive({0x68, 0x01});
    r.fake.modemLines = 0x80;
    r.fake.pendingErrors = 0x8;
    r.ticks(1);
    QTEST(r.events, "events");
    QCOMPARE(r.comm.CommError(), handlerFetches ? 0u : 0x8u);
}

void SerialComponentTest::anOpenPortsTickRunsTheMessageLoopAfterEachEventStep_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("open: after data, after modem, after error")
        << true << QStringList{"data", "loop", "modem 0x20", "loop", "error 0x8", "loop"};
    QTest::newRow("closed: the tick does nothing") << false << QStringList{};
}

void SerialComponentTest::anOpenPortsTickRunsTheMessageLoopAfterEachEventStep()
{
    QFETCH(bool, portOpen);
    CommRig r;
    if (portOpen) r.open();
    r.comm.setRThreshold(1);
    r.fake.receive({0x68, 0x01});
    r.fake.modemLines = 0x80;
    r.fake.pendingErrors = 0x8;
    r.sim.onProcessMessages = [&] { r.events << "loop"; };
    r.ticks(1);
    QTEST(r.events, "events");
}

void SerialComponentTest::failuresRaiseTheirMessageAndChangeNothing_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("driverCalls");
    QTest::newRow("the port will not open") << 0 << "com open error！" << QStringList{"open COM2"};
    QTest::newRow("its queues cannot be set: the new handle is closed")
        << 1 << "不能设置串口缓冲！" << QStringList{"open COM2", "setup 4096 4096", "close"};
    QTest::newRow("Input with no port open") << 2 << "COM 口没有打开!" << QStringList{};
    QTest::newRow("ReadCommData with no port open") << 3 << "COM 口没有要开!" << QStringList{};
}

void SerialComponentTest::failuresRaiseTheirMessageAndChangeNothing()
{
    QFETCH(int, failure);
    QFETCH(QString, message);
    CommRig r;
    const std::vector<std::function<void()>> provoke{
        [&] {
            r.fake.failCall(Call::Open);
            r.comm.setPortOpen(true);
        },
        [&] {
            r.fake.failCall(Call::SetupQueues);
            r.comm.setPortOpen(true);
        },
        [&] { r.comm.Input(); },
        [&] { r.read(); },
    };
    QString raised;
    try {
        provoke[std::size_t(failure)]();
    } catch (const links::ECommError& e) {
        raised = QString::fromUtf8(e.what());
    }
    QCOMPARE(raised, message);
    QTEST(r.driverCalls(), "driverCalls");
    QVERIFY(!r.comm.PortOpen());
    QVERIFY(r.sim.messages.empty());

    // Nothing was left half done: the next tick does nothing, an open works.
    r.fake.calls.clear();
    r.fake.failCall(Call::Open, false);
    r.fake.failCall(Call::SetupQueues, false);
    r.ticks(1);
    QVERIFY(r.fake.calls.empty());
    r.comm.setPortOpen(true);
    QVERIFY(r.comm.PortOpen());
}

void SerialComponentTest::failuresShowTheirBoxAndCarryOn_data()
{
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QString>("message");
    QTest::newRow("PortOpen written true while open") << true << "COM 口已打开!";
    QTest::newRow("WriteCommData with no port open") << false << "COM 口没有打开!";
}

void SerialComponentTest::failuresShowTheirBoxAndCarryOn()
{
    QFETCH(bool, portOpen);
    QFETCH(QString, message);
    CommRig r;
    if (portOpen) {
        r.open();
        r.comm.setPortOpen(true);
    }
    else
        QVERIFY(!r.comm.WriteCommData(kReadStateFrame.data(), 6));
    QCOMPARE(r.sim.messages.size(), 1u);
    QCOMPARE(q(r.sim.messages[0].text), message);
    QVERIFY(r.sim.messages[0].icon == platform::MessageIcon::Error);
    QCOMPARE(r.comm.PortOpen(), portOpen);
    QCOMPARE(r.driverCalls(), QStringList{});
}

void SerialComponentTest::lineSettingsTheDriverRefusesOrCannotReportLeaveThePortOpen_data()
{
    QTest::addColumn<bool>("getFails");  // else the set is refused
    QTest::addColumn<int>("sets");
    QTest::newRow("the driver refuses the settings") << false << 1;
    // With no record from the driver there is nothing to keep, so nothing is set.
    QTest::newRow("the driver cannot report its settings") << true << 0;
}

void SerialComponentTest::lineSettingsTheDriverRefusesOrCannotReportLeaveThePortOpen()
{
    QFETCH(bool, getFails);
    CommRig r;
    r.fake.failCall(getFails ? Call::GetLineSettings : Call::SetLineSettings);
    r.comm.setPortOpen(true);
    QVERIFY(r.comm.PortOpen());
    QTEST(r.fake.count(Call::SetLineSettings), "sets");
    r.comm.setBaudRate(links::br57600);  // a change while open: reported no more than the open
    QVERIFY(r.sim.messages.empty());
}

void SerialComponentTest::aPortClosedInsideTheReceiveHandlerEndsTheTickWithAnError()
{
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    r.comm.OnReceiveData = [&](TComm& sender) {
        r.events << "data";
        sender.setPortOpen(false);
    };
    r.fake.receive({0x68});
    r.fake.modemLines = 0x80;
    r.fake.pendingErrors = 0x8;

    // The platform's timer hands this to the standard exception display.
    r.ticks(1);
    QCOMPARE(r.sim.messages.size(), 1u);
    QCOMPARE(q(r.sim.messages[0].text), "COM 口没有打开!");
    QVERIFY(r.sim.messages[0].icon == platform::MessageIcon::Error);
    QCOMPARE(r.events, QStringList{"data"});  // the tick ended at the modem check
    QVERIFY(!r.comm.PortOpen());
    QCOMPARE(r.fake.count(Call::Close), 1);

    r.fake.calls.clear();
    r.ticks(3);
    QVERIFY(r.fake.calls.empty());
    QCOMPARE(r.events, QStringList{"data"});
}

void SerialComponentTest::aHandlerThatThrowsEndsOnlyItsOwnTick()
{
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    r.comm.OnReceiveData = [&](TComm&) {
        r.events << "data";
        throw std::runtime_error("handler failed");
    };
    r.fake.receive({0x68});
    r.fake.modemLines = 0x80;
    r.ticks(1);
    QCOMPARE(r.events, QStringList{"data"});
    r.ticks(1);
    QCOMPARE(r.events, (QStringList{"data", "data"}));  // the next tick ran from the start
    QCOMPARE(r.sim.messages.size(), 2u);
    QCOMPARE(q(r.sim.messages[1].text), "handler failed.");
}

void SerialComponentTest::aFailedErrorQueryCountsAsNothingQueuedAndNoErrors()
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
    QCOMPARE(r.events, QStringList{});
    QCOMPARE(r.comm.CommError(), 0u);
    QCOMPARE(r.comm.DataCount(), 0u);
    QCOMPARE(r.read(), Bytes{});  // nothing queued: the fetch empties, it reads nothing
    QCOMPARE(r.fake.count(Call::Read), 1);  // only the first fetch's
}

void SerialComponentTest::aVanishedDeviceKeepsThePollQuiet()
{
    CommRig r;
    r.open();
    r.comm.setRThreshold(1);
    r.fake.receive({0x68, 0x01});
    r.fake.modemLines = 0x80;
    r.ticks(1);
    QCOMPARE(r.events, (QStringList{"data", "modem 0x20"}));

    r.fake.failEveryCall();  // the adapter is pulled
    r.fake.calls.clear();
    r.ticks(50);
    QCOMPARE(r.events, (QStringList{"data", "modem 0x20"}));
    QVERIFY(r.sim.messages.empty());
    QCOMPARE(r.fake.calls.size(), 100u);  // two cheap queries a tick, nothing more
    QVERIFY(r.comm.PortOpen());

    r.comm.setPortOpen(false);  // closing still works
    QVERIFY(!r.comm.PortOpen());
}

void SerialComponentTest::dataCountReadsTheQueueAndWritingZeroEmptiesIt()
{
    CommRig r;
    r.comm.setDataCount(0);  // no port: no effect
    QVERIFY(r.fake.calls.empty());

    r.open();
    r.fake.receive({1, 2, 3});
    r.fake.pendingErrors = 0x2;
    QCOMPARE(r.comm.DataCount(), 3u);
    QCOMPARE(r.comm.CommError(), 0u);  // the read drops the flags ...
    r.ticks(1);
    QCOMPARE(r.events, QStringList{});  // ... so no tick reports them

    r.fake.calls.clear();
    r.comm.setDataCount(1242372);
    QCOMPARE(r.driverCalls(), QStringList{});
    r.comm.setDataCount(0);
    QCOMPARE(r.driverCalls(), QStringList{"purge 0x8"});
    QCOMPARE(r.comm.DataCount(), 0u);
}

void SerialComponentTest::closingKeepsTheWordsAndClosesOnce()
{
    CommRig r;
    r.open();
    r.fake.modemLines = 0x20;
    r.fake.pendingErrors = 0x4;
    r.ticks(1);
    r.comm.setPortOpen(false);
    r.comm.setPortOpen(false);
    QCOMPARE(r.fake.count(Call::Close), 1);
    QVERIFY(!r.comm.PortOpen());
    QCOMPARE(r.comm.CommEvent(), 0x10u);
    QCOMPARE(r.comm.CommError(), 0x4u);
    QVERIFY(r.comm.DSRHolding());
}

void SerialComponentTest::destructionStopsThePollAndLeavesThePortOpen()
{
    testing::SimPlatform sim;
    Fake fake;
    auto comm = std::make_unique<TComm>(sim, fake);
    comm->setPortOpen(true);
    const auto handle = fake.calls.front().port;
    QCOMPARE(sim.nextTickAt(), 100);
    comm.reset();
    QCOMPARE(sim.nextTickAt(), -1);
    QVERIFY(fake.isOpen(handle));
    QCOMPARE(fake.count(Call::Close), 0);
}

QTEST_GUILESS_MAIN(SerialComponentTest)
#include "tst_serial_component.moc"
