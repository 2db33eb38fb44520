// The POSIX driver and TComm on a real pseudo-terminal: its slave stands as
// <tmp>/ttyUSB0, so "COM5" of a driver looking in <tmp> opens it, and the test
// plays the board on the master side.
#include "links/comm/tcomm.h"
#include "platform/qt/qt_platform.h"
#include "platform/serial/posix_serial_device.h"
#include "testing/sim_platform.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace kestrova;
using links::TComm;
using platform::SerialHandle;

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// "Read State" to device 1, and a board's reply with its two state bytes.
const Bytes kReadStateFrame{0x68, 0x01, 0xA7, 0x01, 0x00, 0xA7, 0x16};
const Bytes kStateReply{0x68, 0x01, 0x00, 0x02, 0xF6, 0xFA, 0x0F, 0x16};

constexpr auto kIoPatience = 5s;  // how long real pty I/O may take before the test gives up

class PtyPort {
public:
    PtyPort()
    {
        if (!dir_.isValid() || ::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        const std::string link = dir_.path().toStdString() + "/ttyUSB0";
        ok_ = ::symlink(::ttyname(slave_), link.c_str()) == 0;
    }
    ~PtyPort() { closeOtherEnd(); }
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    bool ok() const { return ok_; }
    std::string directory() const { return dir_.path().toStdString(); }
    int slave() const { return slave_; }  // the test's own view of the port's termios

    void closeOtherEnd()
    {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        master_ = slave_ = -1;
    }

    bool send(const Bytes& bytes) { return ::write(master_, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }

    // What the port sent, once count bytes have come or the patience ran out.
    Bytes receive(std::size_t count)
    {
        Bytes got;
        const auto until = std::chrono::steady_clock::now() + kIoPatience;
        while (got.size() < count && std::chrono::steady_clock::now() < until) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            std::uint8_t buf[256];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    // Waits until the port's receive queue holds count bytes.
    bool waitUntilQueued(int count)
    {
        const auto until = std::chrono::steady_clock::now() + kIoPatience;
        for (int queued = 0; std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(1ms))
            if (::ioctl(slave_, FIONREAD, &queued) == 0 && queued >= count) return true;
        return false;
    }

private:
    QTemporaryDir dir_;
    int master_ = -1;
    int slave_ = -1;
    bool ok_ = false;
};

// The Qt platform with its error box written down instead of shown.
class QuietQtPlatform : public platform::QtPlatform {
public:
    void showMessage(const std::string& text, platform::MessageIcon) override
    {
        shown << QString::fromStdString(text);
    }
    QStringList shown;
};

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

double processCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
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
    PtyPort pty;
    QVERIFY(pty.ok());
    platform::PosixSerialDeviceLayer layer(pty.directory());
    platform::PosixSerialDeviceLayer otherProgram(pty.directory());
    QCOMPARE(layer.devicePathFor(5), pty.directory() + "/ttyUSB0");

    const SerialHandle port = layer.open("COM5");
    QVERIFY(port != SerialHandle::None);
    QVERIFY(layer.open("COM5") == SerialHandle::None);
    QVERIFY(otherProgram.open("COM5") == SerialHandle::None);
    QVERIFY(layer.open("COM6") == SerialHandle::None);  // no ttyUSB1 here

    QVERIFY(layer.close(port));
    QVERIFY(!layer.close(port));
    const SerialHandle again = otherProgram.open("COM5");
    QVERIFY(again != SerialHandle::None);
    QVERIFY(otherProgram.close(again));
}

void SerialPtyTest::aFrameFromTheComponentArrivesAtTheOtherEnd()
{
    PtyPort pty;
    QVERIFY(pty.ok());
    testing::SimPlatform sim;
    platform::PosixSerialDeviceLayer layer(pty.directory());
    TComm comm(sim, layer);
    comm.setCommPort(links::pnCOM5);
    comm.setPortOpen(true);
    QVERIFY(comm.PortOpen());

    QVERIFY(comm.WriteCommData(kReadStateFrame.data(), 6));
    QCOMPARE(pty.receive(7), kReadStateFrame);
}

void SerialPtyTest::bytesFromTheOtherEndRaiseTheReceiveEventWithinTwoTicks()
{
    PtyPort pty;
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
    PtyPort pty;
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
    PtyPort pty;
    QVERIFY(pty.ok());
    QuietQtPlatform qt;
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

    QVERIFY(pty.send({0x68}));
    QVERIFY(pty.waitUntilQueued(1));
    QTRY_COMPARE_WITH_TIMEOUT(events, 1, 2000);  // the poll runs on the real timer

    pty.closeOtherEnd();
    events = 0;
    layer.queries = 0;
    const double cpuBefore = processCpuMs();
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpuMs = processCpuMs() - cpuBefore;

    qInfo("CPU time over 2 s of polling after the other end closed: %.2f ms (%.3f %% of a core), %d polls", cpuMs,
          cpuMs / 2000.0 * 100.0, layer.queries);
    QVERIFY2(layer.queries >= 10 && layer.queries <= 25, "the poll goes on at 100 ms");
    QCOMPARE(events, 0);
    QCOMPARE(qt.shown, QStringList{});
    QVERIFY2(cpuMs < 40.0, "below 2 % of a core");

    comm.setPortOpen(false);
    QVERIFY(!comm.PortOpen());
}

QTEST_MAIN(SerialPtyTest)
#include "tst_serial_pty.moc"
