// A line-settings record in termios terms: which bits each setting gives, what
// termios cannot express, and that the port is left raw.
#include "platform/serial/termios_line_settings.h"

#include <QtTest>

#include <cstring>

using namespace kestrova::platform;

namespace {

// Puts one cooked terminal state through applyLineSettings and checks what comes out. The starting
// state differs from what the tests expect in line mode, speed, parity and read timing, so a bit
// that is not set or not cleared shows up. The data rows pair a record with the termios bits it
// must give, and the same row is then read back through lineSettingsOf. Refused records are
// checked on the whole struct, and two further tests cover raw mode and the flow control
// characters. State is local to each test, so their order does not matter.
constexpr tcflag_t kCheckedIflags = INPCK | IXON | IXOFF;

// A port as a terminal leaves it: line editing, echo, signals, CR/NL mapping,
// output processing, reads that wait for a byte.
termios cookedTerminal()
{
    termios t{};
    t.c_iflag = ICRNL | IXON | BRKINT | ISTRIP;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    // The character size has to be cleared before a new one is set: with Linux's values, CS6 ORed
    // onto the CS7 left here gives CS8, and the "6 bits" row fails.
    t.c_cflag = CS7 | PARENB | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    // No row uses 1200 bit/s, so a speed that was not written cannot pass by chance.
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    return t;
}

// Takes plain ints so that rows read as numbers; the casts keep the low 8 bits. The XON and XOFF
// characters stay as LineSettings initialises them.
LineSettings record(std::uint32_t baud, std::uint32_t flags, int byteSize, int parity, int stopBits)
{
    LineSettings s;
    s.baudRate = baud;
    s.flags = flags;
    s.byteSize = std::uint8_t(byteSize);
    s.parity = std::uint8_t(parity);
    s.stopBits = std::uint8_t(stopBits);
    return s;
}

}  // namespace

// Lets a LineSettings travel in a QVariant, which addColumn and QFETCH need; the macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(LineSettings)

class TermiosLineSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void eachSettingGivesItsTermiosBits_data();
    void eachSettingGivesItsTermiosBits();
    void settingsTermiosCannotExpressAreRefusedAndChangeNothing_data();
    void settingsTermiosCannotExpressAreRefusedAndChangeNothing();
    void thePortIsLeftRawWithReadsThatNeverWait();
    void xonAndXoffCharactersAreKeptUnlessGiven();
};

void TermiosLineSettingsTest::eachSettingGivesItsTermiosBits_data()
{
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflags");  // of CSIZE PARENB PARODD CMSPAR CSTOPB CRTSCTS
    QTest::addColumn<uint>("iflags");  // of INPCK IXON IXOFF

    QTest::newRow("9600 8N1, binary only") << record(9600, 0x1, 8, 0, 0) << uint(B9600) << uint(CS8) << 0u;
    // 0x2307 is 0x1 plus 0x2 (check parity, INPCK), 0x4 and 0x2000 (RTS/CTS, CRTSCTS), 0x100
    // (IXON) and 0x200 (IXOFF).
    QTest::newRow("0x2307: odd parity checked, RTS/CTS, XON/XOFF")
        << record(9600, 0x2307, 8, 1, 0) << uint(B9600) << uint(CS8 | PARENB | PARODD | CRTSCTS)
        << uint(INPCK | IXON | IXOFF);
    QTest::newRow("even parity") << record(9600, 0x3, 8, 2, 0) << uint(B9600) << uint(CS8 | PARENB) << uint(INPCK);
    QTest::newRow("mark parity") << record(9600, 0x3, 8, 3, 0) << uint(B9600)
                                 << uint(CS8 | PARENB | PARODD | CMSPAR) << uint(INPCK);
    QTest::newRow("space parity") << record(9600, 0x3, 8, 4, 0) << uint(B9600) << uint(CS8 | PARENB | CMSPAR)
                                  << uint(INPCK);
    QTest::newRow("parity sent but not checked") << record(9600, 0x1, 8, 2, 0) << uint(B9600)
                                                 << uint(CS8 | PARENB) << 0u;
    QTest::newRow("7 bits, 2 stop bits") << record(4800, 0x1, 7, 0, 2) << uint(B4800) << uint(CS7 | CSTOPB) << 0u;
    // CSTOPB is the one stop bit flag termios has. With CS5 it must read back as code 1, with CS7
    // above as code 2, so the byte size decides.
    QTest::newRow("5 bits, 1.5 stop bits") << record(110, 0x1, 5, 0, 1) << uint(B110) << uint(CS5 | CSTOPB) << 0u;
    QTest::newRow("6 bits") << record(300, 0x1, 6, 0, 0) << uint(B300) << uint(CS6) << 0u;
    QTest::newRow("0x1001: RTS held on is no flow control") << record(57600, 0x1001, 8, 0, 0) << uint(B57600)
                                                            << uint(CS8) << 0u;
    QTest::newRow("0x5: CTS output flow alone") << record(19200, 0x5, 8, 0, 0) << uint(B19200) << uint(CS8 | CRTSCTS)
                                                << 0u;
    QTest::newRow("XON/XOFF on output only") << record(38400, 0x101, 8, 0, 0) << uint(B38400) << uint(CS8)
                                             << uint(IXON);
    QTest::newRow("115200") << record(115200, 0x1, 8, 0, 0) << uint(B115200) << uint(CS8) << 0u;
}

void TermiosLineSettingsTest::eachSettingGivesItsTermiosBits()
{
    QFETCH(LineSettings, settings);
    termios t = cookedTerminal();
    QVERIFY(applyLineSettings(settings, t));
    QTEST(uint(cfgetospeed(&t)), "speed");
    QTEST(uint(cfgetispeed(&t)), "speed");
    QTEST(uint(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS)), "cflags");
    QTEST(uint(t.c_iflag & kCheckedIflags), "iflags");

    // Read back, the record is the one set, but for RTS held on, which the
    // modem lines and not termios tell.
    const LineSettings back = lineSettingsOf(t);
    QCOMPARE(back.baudRate, settings.baudRate);
    QCOMPARE(back.byteSize, settings.byteSize);
    QCOMPARE(back.parity, settings.parity);
    QCOMPARE(back.stopBits, settings.stopBits);
    const std::uint32_t cts = (settings.flags & 0x4) ? 0x2004u : 0u;  // CRTSCTS reads as RTS/CTS handshake
    // Flags 0x5 keep 0x1 from the mask and gain 0x2004, so 0x2005 is expected; 0x1001 comes back
    // as 0x1. Comparing hex text makes a failure readable.
    QCOMPARE(QString::number(back.flags, 16), QString::number((settings.flags & 0x0303u) | cts, 16));
}

void TermiosLineSettingsTest::settingsTermiosCannotExpressAreRefusedAndChangeNothing_data()
{
    QTest::addColumn<LineSettings>("settings");
    QTest::newRow("14400 bit/s") << record(14400, 0x1, 8, 0, 0);
    QTest::newRow("56000 bit/s") << record(56000, 0x1, 8, 0, 0);
    // B0 exists in termios but means hang up, so a rate of 0 must be refused rather than looked
    // up.
    QTest::newRow("0 bit/s") << record(0, 0x1, 8, 0, 0);
    // With CS8 the CSTOPB bit would send two stop bits, not one and a half.
    QTest::newRow("1.5 stop bits with 8-bit bytes") << record(9600, 0x1, 8, 0, 1);
    QTest::newRow("4-bit bytes") << record(9600, 0x1, 4, 0, 0);
    QTest::newRow("9-bit bytes") << record(9600, 0x1, 9, 0, 0);
    QTest::newRow("parity 5") << record(9600, 0x1, 8, 5, 0);
    QTest::newRow("stop bits 3") << record(9600, 0x1, 8, 0, 3);
}

void TermiosLineSettingsTest::settingsTermiosCannotExpressAreRefusedAndChangeNothing()
{
    QFETCH(LineSettings, settings);
    const termios before = cookedTerminal();
    termios t = before;
    QVERIFY(!applyLineSettings(settings, t));
    // Comparing the raw bytes also catches a field that was changed before the refusal was
    // decided.
    QCOMPARE(std::memcmp(&t, &before, sizeof t), 0);
}

void TermiosLineSettingsTest::thePortIsLeftRawWithReadsThatNeverWait()
{
    termios t = cookedTerminal();
    QVERIFY(applyLineSettings(record(9600, 0x1, 8, 0, 0), t));
    QCOMPARE(uint(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)), 0u);
    QCOMPARE(uint(t.c_iflag & (ICRNL | ISTRIP | BRKINT)), 0u);
    QCOMPARE(uint(t.c_oflag & OPOST), 0u);
    // Neither bit is in the cooked state: without CREAD nothing is received, and without CLOCAL
    // the modem lines can hold up the port.
    QCOMPARE(uint(t.c_cflag & (CREAD | CLOCAL)), uint(CREAD | CLOCAL));
    QCOMPARE(uint(t.c_cflag & HUPCL), uint(HUPCL));  // not the record's to decide
    // With VMIN and VTIME both 0, a read returns at once with whatever has arrived, even nothing.
    QCOMPARE(int(t.c_cc[VMIN]), 0);
    QCOMPARE(int(t.c_cc[VTIME]), 0);
}

void TermiosLineSettingsTest::xonAndXoffCharactersAreKeptUnlessGiven()
{
    termios t = cookedTerminal();
    // Flags 0x301 turn on XON/XOFF both ways while the record's own characters are still at their
    // defaults, so the port's 0x11 and 0x13 must survive.
    LineSettings s = record(9600, 0x301, 8, 0, 0);
    QVERIFY(applyLineSettings(s, t));
    QCOMPARE(int(t.c_cc[VSTART]), 0x11);
    QCOMPARE(int(t.c_cc[VSTOP]), 0x13);
    s.xonChar = 0x05;
    s.xoffChar = 0x06;
    QVERIFY(applyLineSettings(s, t));
    QCOMPARE(int(t.c_cc[VSTART]), 0x05);
    QCOMPARE(int(t.c_cc[VSTOP]), 0x06);
    QCOMPARE(int(lineSettingsOf(t).xonChar), 0x05);
    QCOMPARE(int(lineSettingsOf(t).xoffChar), 0x06);
}

QTEST_GUILESS_MAIN(TermiosLineSettingsTest)
#include "tst_termios_line_settings.moc"
