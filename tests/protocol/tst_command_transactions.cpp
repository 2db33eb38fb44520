// Sending a command and the reply time-out it arms, on the virtual clock.
#include "protocol_fixture.h"

#include <QtTest>

using namespace kestrova;
using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

class CommandTransactionsTest : public QObject {
    Q_OBJECT
private slots:
    void aCommandIsLaidOutSentEchoedAndArmsTheTimeOut_data();
    void aCommandIsLaidOutSentEchoedAndArmsTheTimeOut();
    void withNoLinkUpACommandShowsPleaseConnectFirstAndSendsNothing();
    void anEarlierArmedTimeOutKeepsTickingThroughAPleaseConnectFirst();
    void ticksAndJudgmentsAreHandledWhileThePleaseConnectFirstBoxIsOpen();
    void anErrorReplyIsReplacedByTimeOutAtTheNextTick();
    void theFirstTimeOutComesOneIntervalAfterTheSendWhenIdleBefore();
    void reArmingKeepsTheCountUnlessTheOutTimeChanged_data();
    void reArmingKeepsTheCountUnlessTheOutTimeChanged();
};

void CommandTransactionsTest::aCommandIsLaidOutSentEchoedAndArmsTheTimeOut_data()
{
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("outTime");
    QTest::addColumn<QString>("frame");

    QTest::newRow("read state to device 1") << 1 << 0xA7 << 0x00 << 500 << "68 01 A7 01 00 A7 16";
    QTest::newRow("relays on to device 0") << 0 << 0xA2 << 0x0F << 100 << "68 00 A2 01 0F AC 16";
    QTest::newRow("set ID on device 254") << 254 << 0xA0 << 0x05 << 10000 << "68 FE A0 01 05 5A 16";
    QTest::newRow("device ID text beyond a byte: low 8 bits") << 257 << 0xA6 << 0x00 << 700 << "68 01 A6 01 00 A6 16";
}

void CommandTransactionsTest::aCommandIsLaidOutSentEchoedAndArmsTheTimeOut()
{
    QFETCH(int, deviceId);
    QFETCH(int, code);
    QFETCH(int, data);
    QFETCH(int, outTime);
    QFETCH(QString, frame);

    Console c;
    c.view.deviceIdValue = deviceId;
    c.view.outTimeValue = outTime;
    c.view.status = "earlier status";
    c.view.receivedData = "earlier reply";

    c.transactions.send_command(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(data));

    QCOMPARE(c.link.sent.size(), std::size_t{1});
    QCOMPARE(hex(c.link.sent[0]), frame);
    QCOMPARE(qs(c.view.sendData), frame);
    QCOMPARE(qs(c.view.log), QStringList{frame});
    QCOMPARE(c.view.logKinds, std::vector<LogKind>{LogKind::Sent});
    QCOMPARE(qs(c.view.receivedData), QString());
    QCOMPARE(qs(c.view.status), QString());
    QVERIFY(c.platform.messages.empty());

    c.at(outTime - 1);
    QCOMPARE(qs(c.view.status), QString());
    c.at(outTime);
    QCOMPARE(qs(c.view.status), QString("time out!"));
    c.view.status.clear();
    c.at(2 * outTime);
    QCOMPARE(qs(c.view.status), QString("time out!"));
}

void CommandTransactionsTest::withNoLinkUpACommandShowsPleaseConnectFirstAndSendsNothing()
{
    Console c;
    c.link.up = false;
    c.view.status = "earlier status";
    c.view.sendData = "earlier frame";
    c.view.receivedData = "earlier reply";
    c.at(50);

    c.command(cmdReadState);

    QCOMPARE(c.platform.messages.size(), std::size_t{1});
    QCOMPARE(qs(c.platform.messages[0].text), QString("Please connect first!"));
    QCOMPARE(c.platform.messages[0].icon, platform::MessageIcon::None);
    QVERIFY(c.link.sent.empty());
    QVERIFY(c.view.log.empty());
    QCOMPARE(qs(c.view.sendData), QString());
    QCOMPARE(qs(c.view.receivedData), QString());
    QCOMPARE(qs(c.view.status), QString());  // emptied after the box all the same
    QVERIFY(!c.transactions.Timer1.Enabled());

    c.at(20000);
    QCOMPARE(qs(c.view.status), QString());
}

void CommandTransactionsTest::anEarlierArmedTimeOutKeepsTickingThroughAPleaseConnectFirst()
{
    Console c;
    c.command(cmdReadState);  // t = 0, out time 500
    c.at(300);
    c.link.up = false;  // the operator closes the link

    c.command(cmdReadVersion);

    QCOMPARE(c.platform.messages.size(), std::size_t{1});
    QCOMPARE(c.link.sent.size(), std::size_t{1});
    QVERIFY(c.transactions.Timer1.Enabled());
    c.at(499);
    QCOMPARE(qs(c.view.status), QString());
    c.at(500);  // one interval after the first send, not after the box
    QCOMPARE(qs(c.view.status), QString("time out!"));
    c.view.status.clear();
    c.at(1000);
    QCOMPARE(qs(c.view.status), QString("time out!"));
}

void CommandTransactionsTest::ticksAndJudgmentsAreHandledWhileThePleaseConnectFirstBoxIsOpen()
{
    Console c;
    c.command(cmdReadState);  // t = 0, out time 500
    c.at(200);
    c.link.up = false;

    QString statusAfterFirstTick;
    c.platform.onMessageBox = [&](const testing::SimPlatform::Message&) {
        c.at(600);  // the time-out ticks at 500 inside the box
        statusAfterFirstTick = qs(c.view.status);
        c.serialChunk(bytes("68 01 00 02 F6 FA 0F 16"));
        c.at(800);  // the assembly timer ticks at 700 inside the box
    };
    c.transactions.send_command(cmdReadState, 0);

    QCOMPARE(c.platform.messages.size(), std::size_t{1});
    QCOMPARE(c.platform.messages[0].shownAt, std::int64_t{200});
    QCOMPARE(statusAfterFirstTick, QString("time out!"));
    QCOMPARE(qs(c.view.receivedData), QString("68 01 00 02 F6 FA 0F 16"));
    QCOMPARE(tickedBoxes(c.view), QString("10011010"));
    QCOMPARE(qs(c.view.status), QString());  // "Read ok!" emptied once the box closed
    QVERIFY(!c.transactions.Timer1.Enabled());
    c.at(5000);
    QCOMPARE(qs(c.view.status), QString());
}

void CommandTransactionsTest::anErrorReplyIsReplacedByTimeOutAtTheNextTick()
{
    Console c;
    c.command(cmdRelaysOn, 0x0F);  // t = 0, out time 500
    c.at(200);

    c.judge(bytes("68 01 81 00 80 16"));

    QCOMPARE(qs(c.view.status), QString("XOR Error!"));
    c.at(499);
    QCOMPARE(qs(c.view.status), QString("XOR Error!"));
    c.at(500);
    QCOMPARE(qs(c.view.status), QString("time out!"));
}

void CommandTransactionsTest::theFirstTimeOutComesOneIntervalAfterTheSendWhenIdleBefore()
{
    Console c;
    c.at(333);
    c.command(cmdReadState);
    c.at(832);
    QCOMPARE(qs(c.view.status), QString());
    c.at(833);
    QCOMPARE(qs(c.view.status), QString("time out!"));

    // A reply stops it; the next send counts afresh from its own moment.
    c.at(900);
    c.judge(bytes("68 01 00 02 F6 FA 0F 16"));
    c.at(1450);
    QCOMPARE(qs(c.view.status), QString("Read ok!"));
    c.command(cmdReadState);
    c.at(1949);
    QCOMPARE(qs(c.view.status), QString());
    c.at(1950);
    QCOMPARE(qs(c.view.status), QString("time out!"));
}

void CommandTransactionsTest::reArmingKeepsTheCountUnlessTheOutTimeChanged_data()
{
    QTest::addColumn<int>("firstOutTime");
    QTest::addColumn<int>("secondSendAt");
    QTest::addColumn<int>("secondOutTime");
    QTest::addColumn<int>("nextTimeOutAt");

    QTest::newRow("unchanged, after a tick: one interval after that tick") << 500 << 700 << 500 << 1000;
    QTest::newRow("unchanged, before the first tick: still the first count") << 500 << 300 << 500 << 500;
    QTest::newRow("shorter: restarts at the send") << 500 << 700 << 400 << 1100;
    QTest::newRow("longer: restarts at the send") << 500 << 700 << 800 << 1500;
}

void CommandTransactionsTest::reArmingKeepsTheCountUnlessTheOutTimeChanged()
{
    QFETCH(int, firstOutTime);
    QFETCH(int, secondSendAt);
    QFETCH(int, secondOutTime);
    QFETCH(int, nextTimeOutAt);

    Console c;
    c.view.outTimeValue = firstOutTime;
    c.command(cmdReadState);
    c.at(secondSendAt);
    c.view.outTimeValue = secondOutTime;
    c.command(cmdReadState);
    QCOMPARE(qs(c.view.status), QString());

    c.at(nextTimeOutAt - 1);
    QCOMPARE(qs(c.view.status), QString());
    c.at(nextTimeOutAt);
    QCOMPARE(qs(c.view.status), QString("time out!"));
    c.view.status.clear();
    c.at(nextTimeOutAt + secondOutTime);
    QCOMPARE(qs(c.view.status), QString("time out!"));
}

QTEST_GUILESS_MAIN(CommandTransactionsTest)
#include "tst_command_transactions.moc"
