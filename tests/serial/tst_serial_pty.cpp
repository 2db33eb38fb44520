// The POSIX driver and TComm on a real pseudo-terminal: its slave stands as
// <tmp>/ttyUSB0, so "COM5" of a driver looking in <tmp> opens it, and the test
// plays the board on the master side.
#include "links/comm/tcomm.h"
#include "platform/qt/qt_platform.h"
#include "platform/serial/port_access.h"
#include "platform/serial/posix_serial_device.h"
#include "testing/process_meter.h"
#include "testing/pty_pair.h"
#include "testing/real_time_platform.h"
#include "testing/sim_platform.h"

#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <termios.h>
#include <unistd.h>

using namespace kestrova;
using links::TComm;
using platform::SerialHandle;
using testing::PtyPair;
using testing::RealTimePlatform;
using testing::cpuSeconds;

namespace {

using Bytes = std::vector<std::uint8_t>;

// "Read State" to device 1, and a board's reply with its two state bytes.
const Bytes kReadStateFrame{0x68, 0x01, 0xA7, 0x01, 0x00, 0xA7, 0x16};
const Bytes kStateReply{0x68, 0x01, 0x00, 0x02, 0xF6, 0xFA, 0x0F, 0x16};

// Counts the poll's queries of the driver.
class CountingPosixLayer : public platform::PosixSerialDeviceLayer {
public:
    using PosixSerialDeviceLayer::PosixSerialDeviceLayer;
    bool clearError(SerialHandle port, platform::CommStatus& status) override
    {
        ++queries;
        return PosixSerialDeviceLayer::clearError(port, status);
    }
    int queries = 0;
};

QByteArray qbytes(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A line-setting write made on the open port.
const std::vector<std::function<void(TComm&)>>& lineSettingWrites()
{
    static const std::vector<std::function<void(TComm&)>> all{
        [](TComm&) {},
        [](TComm& c) { c.setBaudRate(links::br115200); },
        [](TComm& c) { c.setBaudRate(links::br4800); },
        [](TComm& c) { c.setParity(links::TParity::Odd); },
        [](TComm& c) { c.setDataBits(links::DB7); },
        [](TComm& c) { c.setStopBits(links::SB2); },
        [](TComm& c) { c.setHwHandShaking(links::hhRTSCTS); },
        [](TComm& c) { c.setSwHandShaking(links::shXonXoff); },
        [](TComm& c) { c.setBaudRate(links::br56000); },
    };
    return all;
}

}  // namespace

class SerialPtyTest : public QObject {
    Q_OBJECT
private slots:
    void aComNameOpensItsMappedDeviceForOneOpenerAtATime();
    void aFrameFromTheComponentArrivesAtTheOtherEnd();
    void bytesFromTheOtherEndRaiseTheReceiveEventWithinTwoTicks();
    void lineSettingsReadBackThroughTermios_data();
    void lineSettingsReadBackThroughTermios();
    void closingTheOtherEndLeavesTheProcessIdle();
};

void SerialPtyTest::aComNameOpensItsMappedDeviceForOneOpenerAtATime()
{
    PtyPair pty(PtyPair::Slave::HeldByTest);
    QVERIFY(pty.ok());
    platform::PosixSerialDeviceLayer layer(pty.directory());
    platform::PosixSerialDeviceLayer otherProgram(pty.directory());
    QCOMPARE(layer.devicePathFor(5), pty.directory() + "/ttyUSB0");

    platform::SerialOpenError error;
    const SerialHandle port = layer.open("COM5", error);
    QVERIFY(port != SerialHandle::None);
    // TIOCEXCL refuses a second opener with EBUSY; one that passes it (root)
    // meets the lock.
    for (platform::PosixSerialDeviceLayer* second : {&layer, &otherProgram}) {
        error = {};
        QVERIFY(second->open("COM5", error) == SerialHandle::None);
        QCOMPARE(int(error.reason), int(platform::SerialOpenFailure::InUse));
        QCOMPARE(QString::fromStdString(platform::openFailureText(error)),
                 ::geteuid() == 0 ? QStringLiteral("in use by another program")
                                  : QStringLiteral("Device or resource busy (in use by another program)"));
    }
    QVERIFY(layer.open("COM6", error) == SerialHandle::None);  // no ttyUSB1 here
    QCOMPARE(int(error.reason), int(platform::SerialOpenFailure::NoSuchDevice));

    QVERIFY(layer.close(port));
    QVERIFY(!layer.close(port));
    const SerialHandle again = otherProgram.open(pty.devicePath(), error);  // by its path this time
    QVERIFY(again != SerialHandle::None);
    QVERIFY(otherProgram.close(again));
}

void SerialPtyTest::aFrameFromTheComponentArrivesAtTheOtherEnd()
{
    PtyPair pty(PtyPair::Slave::HeldByTest);
    QVERIFY(pty.ok());
    testing::SimPlatform sim;
    platform::PosixSerialDeviceLayer layer(pty.directory());
    TComm comm(sim, layer);
    comm.setCommPort(links::pnCOM5);
    comm.setPortOpen(true);
    QVERIFY(comm.PortOpen());

    QVERIFY(comm.WriteCommData(kReadStateFrame.data(), 6));
    QCOMPARE(pty.waitForSent(7), qbytes(kReadStateFrame));
}

void SerialPtyTest::bytesFromTheOtherEndRaiseTheReceiveEventWithinTwoTicks()
{
    PtyPair pty(PtyPair::Slave::HeldByTest);
    QVERIFY(pty.ok());
    testing::SimPlatform sim;
    platform::PosixSerialDeviceLayer layer(pty.directory());
    TComm comm(sim, layer);
    comm.setCommPort(links::pnCOM5);
    comm.setRThreshold(1);
    comm.setInputLen(100);  // more than will come: the fetch must not wait for it
    int fired = 0;
    Bytes got;
    comm.OnReceiveData = [&](TComm& sender) {
        ++fired;
        std::uint8_t* data = nullptr;
        const int high = sender.ReadCommData(data);
        got.insert(got.end(), data, data + high + 1);
    };
    int modemEvents = 0;
    comm.OnModemStateChange = [&](TComm&, std::uint32_t) { ++modemEvents; };
    comm.setPortOpen(true);

    QVERIFY(pty.send(kStateReply));
    QVERIFY(pty.waitUntilQueued(int(kStateReply.size())));
    sim.advance(2 * TComm::kPollIntervalMs);
    QCOMPARE(fired, 1);
    QCOMPARE(got, kStateReply);
    // A pseudo-terminal has no modem lines: the query fails and reports no change.
    QCOMPARE(modemEvents, 0);
    QCOMPARE(comm.CommEvent(), 0u);
}

void SerialPtyTest::lineSettingsReadBackThroughTermios_data()
{
    QTest::addColumn<int>("write");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflags");  // of CSIZE PARENB PARODD CMSPAR CSTOPB CRTSCTS
    QTest::addColumn<uint>("iflags");  // of INPCK IXON IXOFF

    QTest::newRow("after the open: 9600 8N1, no flow control") << 0 << uint(B9600) << uint(CS8) << 0u;
    QTest::newRow("BaudRate br115200") << 1 << uint(B115200) << uint(CS8) << 0u;
    QTest::newRow("BaudRate br4800") << 2 << uint(B4800) << uint(CS8) << 0u;
    // A pseudo-terminal holds its bytes at 8 bits without parity and changes
    // such a request behind tcsetattr's back; read back, it is refused whole.
    QTest::newRow("odd parity, which a pseudo-terminal cannot: refused, 8N1 kept")
        << 3 << uint(B9600) << uint(CS8) << 0u;
    QTest::newRow("7 data bits, which a pseudo-terminal cannot: refused, 8N1 kept")
        << 4 << uint(B9600) << uint(CS8) << 0u;
    QTest::newRow("2 stop bits") << 5 << uint(B9600) << uint(CS8 | CSTOPB) << 0u;
    QTest::newRow("RTS/CTS") << 6 << uint(B9600) << uint(CS8 | CRTSCTS) << 0u;
    QTest::newRow("XON/XOFF both ways") << 7 << uint(B9600) << uint(CS8) << uint(IXON | IXOFF);
    QTest::newRow("br56000 has no termios speed: refused, 9600 kept") << 8 << uint(B9600) << uint(CS8) << 0u;
}

void SerialPtyTest::lineSettingsReadBackThroughTermios()
{
    QFETCH(int, write);
    PtyPair pty(PtyPair::Slave::HeldByTest);
    QVERIFY(pty.ok());
    testing::SimPlatform sim;
    platform::PosixSerialDeviceLayer layer(pty.directory());
    TComm comm(sim, layer);
    comm.setCommPort(links::pnCOM5);
    comm.setPortOpen(true);
    lineSettingWrites()[std::size_t(write)](comm);

    termios t{};
    QCOMPARE(::tcgetattr(pty.slave(), &t), 0);
    QTEST(uint(::cfgetospeed(&t)), "speed");
    QTEST(uint(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)), "cflags");
    QTEST(uint(t.c_iflag & (INPCK | IXON | IXOFF)), "iflags");
    // Raw bytes both ways, whatever the settings.
    QCOMPARE(uint(t.c_lflag & (ICANON | ECHO | ISIG)), 0u);
    QCOMPARE(uint(t.c_oflag & OPOST), 0u);
    QCOMPARE(uint(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)), 0u);
}

// The one test on the wall clock: the process's CPU time while Qt's event loop
// runs the real poll for 2 s after the port's other end has gone.
void SerialPtyTest::closingTheOtherEndLeavesTheProcessIdle()
{
    PtyPair pty(PtyPair::Slave::HeldByTest);
    QVERIFY(pty.ok());
    RealTimePlatform qt;
    CountingPosixLayer layer(pty.directory());
    TComm comm(qt, layer);
    comm.setCommPort(links::pnCOM5);
    comm.setRThreshold(1);
    int events = 0;
    comm.OnReceiveData = [&](TComm& sender) {
        ++events;
        std::uint8_t* data = nullptr;
        sender.ReadCommData(data);
    };
    comm.OnModemStateChange = [&](TComm&, std::uint32_t) { ++events; };
    comm.OnReceiveError = [&](TComm&, std::uint32_t) { ++events; };
    comm.setPortOpen(true);

    QVERIFY(pty.send(Bytes{0x68}));
    QVERIFY(pty.waitUntilQueued(1));
    QTRY_COMPARE_WITH_TIMEOUT(events, 1, 2000);  // the poll runs on the real timer

    pty.lose();
    events = 0;
    layer.queries = 0;
    const double cpuBefore = cpuSeconds() * 1e3;
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpuMs = cpuSeconds() * 1e3 - cpuBefore;

    qInfo("CPU time over 2 s of polling after the other end closed: %.2f ms (%.3f %% of a core), %d polls", cpuMs,
          cpuMs / 2000.0 * 100.0, layer.queries);
    QVERIFY2(layer.queries >= 10 && layer.queries <= 25, "the poll goes on at 100 ms");
    QCOMPARE(events, 0);
    QCOMPARE(qt.messages.size(), size_t(0));
    QVERIFY2(cpuMs < 40.0, "below 2 % of a core");

    comm.setPortOpen(false);
    QVERIFY(!comm.PortOpen());
}

QTEST_MAIN(SerialPtyTest)
#include "tst_serial_pty.moc"
