// The two link buttons, the answer to socket errors and the routing of frames,
// on the scripted driver and socket.
#include "link_rig.h"

#include <QtTest>

using namespace kestrova;
using kestrova::test::LinkRig;
using Call = testing::FakeSerialDeviceLayer::Call;

namespace {
// Seven bytes, the number of driver writes expected when it goes out on the serial port. The
// checksum is 01^A7^01^00 = A7. Tests pass a copy to send, so the sent bytes are compared with an
// untouched original.
const std::vector<std::uint8_t> kReadState{0x68, 0x01, 0xA7, 0x01, 0x00, 0xA7, 0x16};

// Takes the newest Open call, so after a reopen the earlier port no longer counts. Failed attempts
// are told apart by PortOpen, not here. Empty when the driver was not asked to open anything.
std::string openedPortName(const LinkRig& rig)
{
    const auto opens = rig.driver.callsOf(Call::Open);
    return opens.empty() ? std::string() : opens.back().name;
}

// Reads the rate from the last line settings handed to the driver, not from the component, so it
// shows what reached the port. 0 means no settings were applied.
std::uint32_t appliedBaud(const LinkRig& rig)
{
    const auto sets = rig.driver.callsOf(Call::SetLineSettings);
    return sets.empty() ? 0 : sets.back().settings.baudRate;
}
}  // namespace

// Every test builds its own LinkRig, sets what the window would offer, clicks, and then compares
// three sides: the recorded buttons, the calls on the scripted driver or socket, and the message
// boxes. The clicks call the handlers directly, so a button recorded as disabled does not hold a
// click back; its flag is only checked.
class LinkControlTest : public QObject {
    Q_OBJECT
private slots:
    void openingTheSerialPortUsesTheChosenEntries_data()
    {
        QTest::addColumn<int>("portChoice");
        QTest::addColumn<int>("baudChoice");
        QTest::addColumn<QString>("device");
        QTest::addColumn<uint>("baud");
        // Port entries count from 0, so entry 0 is COM1 and entry 11 is COM12. A choice of -1
        // means no entry is selected, and the value already in the serial component stays: 9600
        // here, COM2 in the last row.
        QTest::newRow("at start: COM1, 9600 from the component") << 0 << -1 << "COM1" << 9600u;
        QTest::newRow("COM12 at 115200") << 11 << 5 << "COM12" << 115200u;
        QTest::newRow("COM14 at 4800") << 13 << 0 << "COM14" << 4800u;
        QTest::newRow("no port entry: the component's COM2") << -1 << 2 << "COM2" << 19200u;
    }
    void openingTheSerialPortUsesTheChosenEntries()
    {
        QFETCH(int, portChoice);
        QFETCH(int, baudChoice);
        QFETCH(QString, device);
        QFETCH(uint, baud);
        LinkRig rig;
        rig.buttons.portChoice = portChoice;
        rig.buttons.baudChoice = baudChoice;

        rig.clickSerial();

        QCOMPARE(rig.sim.beeps, 1);
        QCOMPARE(QString::fromStdString(openedPortName(rig)), device);
        QVERIFY(rig.comm.PortOpen());
        QCOMPARE(appliedBaud(rig), baud);
        QCOMPARE(rig.buttons.serialCaption, std::string("CLOSE"));
        QCOMPARE(rig.buttons.serialColor, links::clRed);
        // An open serial port locks the TCP button, as a started TCP attempt locks the serial one.
        QVERIFY(!rig.buttons.tcpEnabled);
        QVERIFY(rig.control.isUp());
        QVERIFY(rig.sim.messages.empty());
    }

    void closingTheSerialPortShowsOpenInBlueAndFreesTheTcpButton()
    {
        LinkRig rig;
        rig.clickSerial();
        rig.clickSerial();
        QVERIFY(!rig.comm.PortOpen());
        // After the first close the caption is "OPEN", not the "Open com" the rig starts with. The
        // third click shows that opening works from this caption too.
        QCOMPARE(rig.buttons.serialCaption, std::string("OPEN"));
        QCOMPARE(rig.buttons.serialColor, links::clBlue);
        QVERIFY(rig.buttons.tcpEnabled);
        QVERIFY(!rig.control.isUp());

        rig.clickSerial();  // and opens again
        QCOMPARE(rig.buttons.serialCaption, std::string("CLOSE"));
        QCOMPARE(rig.driver.count(Call::Open), 2);
    }

    void aPortThatCannotBeOpenedLeavesEverythingAsItWas()
    {
        LinkRig rig;
        rig.buttons.portChoice = 4;
        // Makes the driver refuse the open. The second click below only has to reach the driver
        // again; whether it succeeds is left unchecked.
        rig.driver.failCall(Call::Open);

        rig.clickSerial();

        QCOMPARE(rig.sim.messages.size(), size_t(1));
        // The exclamation mark is a full-width character and is compared byte for byte, so an
        // ASCII one typed in its place would fail.
        QCOMPARE(rig.lastMessage(), std::string("com open error！."));
        QCOMPARE(rig.sim.messages.back().icon, platform::MessageIcon::Error);
        // The beep belongs to the click, not to success: it sounds once here as it does for a port
        // that opens.
        QCOMPARE(rig.sim.beeps, 1);
        QVERIFY(!rig.comm.PortOpen());
        // Entry 4 is COM5. The choice is stored in the component before the open is tried, and a
        // failure does not put the old port back.
        QCOMPARE(rig.comm.CommPort(), links::pnCOM5);
        QCOMPARE(rig.buttons.serialCaption, std::string("Open com"));
        QCOMPARE(rig.buttons.serialColor, links::clBlue);
        QVERIFY(rig.buttons.tcpEnabled);

        rig.clickSerial();  // a second click tries again
        QCOMPARE(rig.driver.count(Call::Open), 2);
    }

    void aTcpClickStartsAnAttemptWithTheTypedTarget()
    {
        LinkRig rig;
        rig.buttons.host = "127.0.0.1";
        // Above 32767, so a port squeezed through a signed 16-bit value would not compare equal.
        rig.buttons.port = "45678";
        rig.clickTcp();

        QCOMPARE(rig.socket.attempts, 1);
        QCOMPARE(rig.socket.attemptHost, std::string("127.0.0.1"));
        QCOMPARE(rig.socket.attemptPort, 45678);
        // The serial button is locked from the click on, before there is a connection; the link
        // itself counts as up only once the connection is accepted.
        QVERIFY(!rig.buttons.serialEnabled);
        QCOMPARE(rig.buttons.tcpCaption, std::string("Connect TCP"));  // unchanged while connecting
        QVERIFY(!rig.state().TcpLinkUp);
        QVERIFY(!rig.control.isUp());

        rig.socket.acceptConnection();
        QVERIFY(rig.state().TcpLinkUp);
        QCOMPARE(rig.buttons.tcpCaption, std::string("close TCP"));
        QCOMPARE(rig.buttons.tcpColor, links::clRed);
        QVERIFY(!rig.buttons.serialEnabled);
    }

    void aTcpClickWithoutATargetDoesNothingOrShowsTheConversionError_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("message");
        // An empty host is passed over silently, even with a valid port. A bad port raises a
        // conversion error, which escapes the handler and is shown as a box.
        QTest::newRow("empty host") << "" << "20108" << "";
        QTest::newRow("letter in the port") << "127.0.0.1" << "20x08" << "'20x08' is not a valid integer value.";
        QTest::newRow("empty port") << "127.0.0.1" << "" << "'' is not a valid integer value.";
    }
    void aTcpClickWithoutATargetDoesNothingOrShowsTheConversionError()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, message);
        LinkRig rig;
        rig.buttons.host = host.toStdString();
        rig.buttons.port = port.toStdString();

        rig.clickTcp();

        QCOMPARE(rig.socket.attempts, 0);
        // lastMessage gives an empty string when no box was shown, so the empty-host row also
        // checks that there was none. The icon is read only when a message is expected, as there
        // is no last box otherwise.
        QCOMPARE(QString::fromStdString(rig.lastMessage()), message);
        if (!message.isEmpty()) QCOMPARE(rig.sim.messages.back().icon, platform::MessageIcon::Error);
        // A click that starts no attempt must leave the serial button usable, so the lock may not
        // outlast a failed conversion.
        QVERIFY(rig.buttons.serialEnabled);
        QCOMPARE(rig.buttons.tcpCaption, std::string("Connect TCP"));
    }

    // The port text is read by the rule the spin edits read theirs by:
    // leading blanks and a sign allowed, nothing after the digits.
    void thePortTextIsReadAsTheSpinEditsReadTheirs_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("connectsTo");  // -1: the conversion error instead
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "20108" << 20108 << "";
        QTest::newRow("leading blanks") << "  20108" << 20108 << "";
        QTest::newRow("plus sign") << "+20108" << 20108 << "";
        // The message quotes the text untrimmed, with its trailing blank, line break or tab.
        QTest::newRow("trailing blank") << "20108 " << -1 << "'20108 ' is not a valid integer value.";
        QTest::newRow("trailing line break") << "20108\n" << -1 << "'20108\n' is not a valid integer value.";
        QTest::newRow("leading tab") << "\t20108" << -1 << "'\t20108' is not a valid integer value.";
        QTest::newRow("blanks only") << "   " << -1 << "'   ' is not a valid integer value.";
        // One more than 2147483647, the largest signed 32-bit value.
        QTest::newRow("beyond 32 bits") << "2147483648" << -1 << "'2147483648' is not a valid integer value.";
        // 0x4E8C is 20108, the same port as in the first row, so it is refused for its notation
        // and not for its value.
        QTest::newRow("hex") << "0x4E8C" << -1 << "'0x4E8C' is not a valid integer value.";
    }
    void thePortTextIsReadAsTheSpinEditsReadTheirs()
    {
        QFETCH(QString, port);
        QFETCH(int, connectsTo);
        QFETCH(QString, message);
        LinkRig rig;
        rig.buttons.host = "127.0.0.1";
        rig.buttons.port = port.toStdString();

        rig.clickTcp();

        QCOMPARE(QString::fromStdString(rig.lastMessage()), message);
        QCOMPARE(rig.socket.attempts, connectsTo < 0 ? 0 : 1);
        if (connectsTo >= 0) QCOMPARE(rig.socket.attemptPort, connectsTo);
    }

    void everySocketErrorIsAnsweredWithOneBoxAndTheSerialButton_data()
    {
        QTest::addColumn<int>("event");
        // Errors are tried in both states because the outcome differs: during an attempt TcpLinkUp
        // is still false, after a connection it is true, and the error must leave either as it is.
        QTest::addColumn<bool>("connectedFirst");
        QTest::newRow("lookup fails") << int(platform::eeLookup) << false;
        QTest::newRow("connect refused") << int(platform::eeConnect) << false;
        QTest::newRow("reset while connected") << int(platform::eeDisconnect) << true;
        QTest::newRow("receive fails") << int(platform::eeReceive) << true;
    }
    void everySocketErrorIsAnsweredWithOneBoxAndTheSerialButton()
    {
        QFETCH(int, event);
        QFETCH(bool, connectedFirst);
        LinkRig rig;
        rig.buttons.host = "127.0.0.1";
        rig.clickTcp();
        if (connectedFirst) rig.socket.acceptConnection();
        const std::string captionBefore = rig.buttons.tcpCaption;

        rig.socket.failWith(static_cast<platform::TErrorEvent>(event));

        // Exactly one box: the handler's own text must replace the error the socket would
        // otherwise raise, or the user would see two.
        QCOMPARE(rig.sim.messages.size(), size_t(1));  // no error of the socket's own
        QCOMPARE(rig.lastMessage(), std::string("Can not connect this IP"));
        QCOMPARE(rig.sim.messages.back().icon, platform::MessageIcon::None);
        QVERIFY(rig.buttons.serialEnabled);
        // After an error on a live connection the caption stays "close TCP", so the next TCP click
        // closes and does not connect.
        QCOMPARE(rig.buttons.tcpCaption, captionBefore);
        QCOMPARE(rig.state().TcpLinkUp, connectedFirst);  // an error never clears it
    }

    void closeTcpReturnsToIdleAndTheNextClickConnectsAgain()
    {
        LinkRig rig;
        rig.connectTcp();
        rig.clickTcp();
        // Written with a small c, unlike the "Connect TCP" at start. The caption decides what a
        // click does, so the texts must match to the letter.
        QCOMPARE(rig.buttons.tcpCaption, std::string("connect TCP"));
        QCOMPARE(rig.buttons.tcpColor, links::clBlue);
        QVERIFY(!rig.state().TcpLinkUp);
        QVERIFY(!rig.socket.Active());
        QVERIFY(rig.buttons.serialEnabled);

        rig.clickTcp();  // "connect TCP" is not "close TCP": it connects
        // One attempt from connectTcp and one from the last click; the closing click between them
        // adds none.
        QCOMPARE(rig.socket.attempts, 2);
    }

    void framesGoToTheSerialPortWhenBothLinksCountAsUp()
    {
        LinkRig rig;
        rig.connectTcp();
        // This is how both links come to count as up: the error gives the serial button back
        // without clearing TcpLinkUp, and the serial port can then be opened beside it.
        rig.socket.failWith(platform::eeReceive);  // TcpLinkUp stays set, serial button freed
        rig.clickSerial();
        QVERIFY(rig.comm.PortOpen() && rig.state().TcpLinkUp);

        auto frame = kReadState;
        rig.control.send(frame);

        QCOMPARE(rig.driver.sent, kReadState);
        QCOMPARE(rig.driver.count(Call::Write), 7);  // one driver write per byte
        // The serial port takes precedence, and the frame must not go out on both links.
        QVERIFY(rig.socket.sent.empty());
    }

    void framesGoToTheConnectionWhenOnlyTcpIsUp()
    {
        LinkRig rig;
        rig.connectTcp();
        auto frame = kReadState;
        rig.control.send(frame);
        // The whole frame goes to the socket in a single send, unlike the byte-by-byte writes of
        // the serial port.
        QCOMPARE(rig.socket.sent.size(), size_t(1));
        QCOMPARE(rig.socket.sent.front(), kReadState);
        QVERIFY(rig.driver.sent.empty());
    }

    void afterThePeerClosesTheLinkStillCountsAsUpAndNothingLeaves()
    {
        LinkRig rig;
        rig.connectTcp();
        rig.socket.peerClose();
        // isUp does not follow the peer's close, so it is no proof that a frame will leave. The
        // frame sent below is dropped without a message.
        QVERIFY(rig.control.isUp());
        auto frame = kReadState;
        rig.control.send(frame);
        QVERIFY(rig.socket.sent.empty());
        QVERIFY(rig.sim.messages.empty());

        rig.clickTcp();  // "close TCP" on a socket already closed: only the window changes
        QCOMPARE(rig.buttons.tcpCaption, std::string("connect TCP"));
        QVERIFY(rig.sim.messages.empty());
    }

    void anAcceptedBaudRateChangesTheOpenPortAtOnce_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<uint>("baud");
        QTest::newRow("115200") << 5 << 115200u;
        QTest::newRow("4800") << 0 << 4800u;
        // Opening has already applied 9600, so this row checks that an index of -1 does not
        // replace it with another rate.
        QTest::newRow("no entry: unchanged") << -1 << 9600u;
    }
    void anAcceptedBaudRateChangesTheOpenPortAtOnce()
    {
        QFETCH(int, index);
        QFETCH(uint, baud);
        LinkRig rig;
        rig.clickSerial();
        // The port is open at this point, and the new rate has to reach the driver without a close
        // and reopen.
        rig.control.setSerialBaudRate(index);
        QCOMPARE(appliedBaud(rig), baud);
    }
};

QTEST_GUILESS_MAIN(LinkControlTest)
#include "tst_link_control.moc"
