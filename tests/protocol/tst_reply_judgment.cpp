// Judging an assembled buffer: what each kind of buffer leaves in the window,
// the log, the check boxes and the reply time-out, and the actions on replies.
#include "protocol_fixture.h"

#include <QtTest>

#include <climits>

using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

namespace {
const QString kEarlierStatus = "earlier status";
const QString kEarlierReply = "earlier reply";
const QString kReadStateReply = "68 01 00 02 F6 FA 0F 16";
}  // namespace

class ReplyJudgmentTest : public QObject {
    Q_OBJECT
private slots:
    void eachBufferLeavesItsOutcome_data();
    void eachBufferLeavesItsOutcome();
    void aLoggedBufferIsMarkedAsReplyOrAsNoFrame_data();
    void aLoggedBufferIsMarkedAsReplyOrAsNoFrame();
    void aStatusZeroReplyActsOnThePendingCommand_data();
    void aStatusZeroReplyActsOnThePendingCommand();
    void twoRepliesToOneSetIdAreBothApplied();
    void aStateReplyTicksActiveInputsAndResetsTheRelays_data();
    void aStateReplyTicksActiveInputsAndResetsTheRelays();
    void aVersionReplyShowsTheSixteenBytesAfterLenUpToTheFirstZero_data();
    void aVersionReplyShowsTheSixteenBytesAfterLenUpToTheFirstZero();
    void aShortVersionReplyTakesInBytesAnEarlierBufferLeft_data();
    void aShortVersionReplyTakesInBytesAnEarlierBufferLeft();
    void aReplyOfLen255IsEchoedInFull();
    void aNonFrameOf299BytesEndingInLineEndIsDumpedInFull();
    void aCountOf300OrMoreIsJudgedAsNoFrameAndShowsNothing_data();
    void aCountOf300OrMoreIsJudgedAsNoFrameAndShowsNothing();
};

void ReplyJudgmentTest::eachBufferLeavesItsOutcome_data()
{
    QTest::addColumn<bool>("commandSent");  // "Read State" to device 1 at t = 0, out time 500
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QStringList>("logAdded");
    QTest::addColumn<QString>("boxes");
    QTest::addColumn<bool>("timeOutArmed");
    QTest::addColumn<int>("frameLength");

    const QStringList none;
    const QString unticked = "00000000";

    // Well-formed replies.
    QTest::newRow("read state reply") << true << kReadStateReply << "Read ok!" << kReadStateReply
                                      << QStringList{kReadStateReply} << "10011010" << false << 0;
    QTest::newRow("reply from another device ID")
        << true << "68 09 00 02 F6 FA 07 16" << "Read ok!" << "68 09 00 02 F6 FA 07 16"
        << QStringList{"68 09 00 02 F6 FA 07 16"} << "10011010" << false << 0;
    QTest::newRow("status-0 reply before any command: echo only")
        << false << kReadStateReply << kEarlierStatus << kReadStateReply << QStringList{kReadStateReply} << unticked
        << false << 0;
    QTest::newRow("0x80") << true << "68 01 80 00 81 16" << "Length Error!" << kEarlierReply << none << unticked
                          << true << 6;
    QTest::newRow("0x81") << true << "68 01 81 00 80 16" << "XOR Error!" << kEarlierReply << none << unticked
                          << true << 6;
    QTest::newRow("0x82") << true << "68 01 82 00 83 16" << "Invalid Command!" << kEarlierReply << none << unticked
                          << true << 6;
    QTest::newRow("0x83") << true << "68 01 83 00 82 16" << "Parameter Error!" << kEarlierReply << none << unticked
                          << true << 6;
    QTest::newRow("unknown status 0x85") << true << "68 01 85 00 84 16" << kEarlierStatus << kEarlierReply << none
                                         << unticked << true << 6;

    // Candidates (68 ... 16) that fail a rule: dropped, never dumped.
    QTest::newRow("bad checksum") << true << "68 01 00 00 00 16" << kEarlierStatus << kEarlierReply << none
                                  << unticked << true << 6;
    QTest::newRow("LEN mismatch") << true << "68 05 00 02 AA AD 16" << kEarlierStatus << kEarlierReply << none
                                  << unticked << true << 7;
    QTest::newRow("short candidate") << true << "68 01 00 01 16" << kEarlierStatus << kEarlierReply << none
                                     << unticked << true << 5;
    QTest::newRow("two replies in one buffer")
        << true << (kReadStateReply + " " + kReadStateReply) << kEarlierStatus << kEarlierReply << none << unticked
        << true << 16;

    // Data that is no frame: dumped or not, the time-out stops.
    QTest::newRow("0D 0A") << true << "0D 0A" << kEarlierStatus << kEarlierReply << QStringList{"0D 0A "}
                           << unticked << false << 0;
    QTest::newRow("text line") << true << "4F 4B 0D 0A" << kEarlierStatus << kEarlierReply
                               << QStringList{"4F 4B 0D 0A "} << unticked << false << 0;
    QTest::newRow("A5 01 02 5A") << true << "A5 01 02 5A" << kEarlierStatus << kEarlierReply
                                 << QStringList{"A5 01 02 5A "} << unticked << false << 0;
    QTest::newRow("line end not last") << true << "0D 0A 00" << kEarlierStatus << kEarlierReply << none << unticked
                                       << false << 0;
    QTest::newRow("A5 without 5A") << true << "A5 01 02" << kEarlierStatus << kEarlierReply << none << unticked
                                   << false << 0;
    QTest::newRow("12 34") << true << "12 34" << kEarlierStatus << kEarlierReply << none << unticked << false << 0;
    QTest::newRow("start byte alone") << true << "68" << kEarlierStatus << kEarlierReply << none << unticked << false
                                      << 0;
    QTest::newRow("empty") << true << "" << kEarlierStatus << kEarlierReply << none << unticked << false << 0;
}

void ReplyJudgmentTest::eachBufferLeavesItsOutcome()
{
    QFETCH(bool, commandSent);
    QFETCH(QString, buffer);
    QFETCH(QString, status);
    QFETCH(QString, received);
    QFETCH(QStringList, logAdded);
    QFETCH(QString, boxes);
    QFETCH(bool, timeOutArmed);
    QFETCH(int, frameLength);

    Console c;
    if (commandSent) c.command(cmdReadState);
    c.view.status = kEarlierStatus.toStdString();
    c.view.receivedData = kEarlierReply.toStdString();
    const QStringList logBefore = qs(c.view.log);
    c.at(100);

    c.judge(bytes(buffer));

    QCOMPARE(qs(c.view.status), status);
    QCOMPARE(qs(c.view.receivedData), received);
    QCOMPARE(qs(c.view.log), logBefore + logAdded);
    QCOMPARE(tickedBoxes(c.view), boxes);
    QCOMPARE(c.transactions.Timer1.Enabled(), timeOutArmed);
    QCOMPARE(c.state.RxCount, 0);
    QCOMPARE(c.state.RxFrameLength, frameLength);

    c.at(500);
    QCOMPARE(qs(c.view.status), timeOutArmed ? QString("time out!") : status);
}

void ReplyJudgmentTest::aLoggedBufferIsMarkedAsReplyOrAsNoFrame_data()
{
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<LogKind>("kind");

    QTest::newRow("read state reply") << kReadStateReply << LogKind::Reply;
    QTest::newRow("status-0 reply from another device ID") << "68 09 00 00 09 16" << LogKind::Reply;
    QTest::newRow("0D 0A") << "0D 0A" << LogKind::NoFrame;
    QTest::newRow("text line") << "4F 4B 0D 0A" << LogKind::NoFrame;
    QTest::newRow("A5 01 02 5A") << "A5 01 02 5A" << LogKind::NoFrame;
}

void ReplyJudgmentTest::aLoggedBufferIsMarkedAsReplyOrAsNoFrame()
{
    QFETCH(QString, buffer);
    QFETCH(LogKind, kind);

    Console c;
    c.command(cmdReadState);
    c.at(100);
    c.judge(bytes(buffer));

    QCOMPARE(c.view.log.size(), std::size_t{2});
    QCOMPARE(c.view.logKinds, (std::vector<LogKind>{LogKind::Sent, kind}));
}

void ReplyJudgmentTest::aStatusZeroReplyActsOnThePendingCommand_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("deviceId");
    QTest::addColumn<int>("serialBaudChoice");
    QTest::addColumn<QList<int>>("linkBaudIndices");

    // Device ID 1, new ID 7, baud choice 3 (38400), serial baud choice 1.
    QTest::newRow("set ID") << 0xA0 << "Set ID Successful!" << 7 << 1 << QList<int>{};
    QTest::newRow("set baudrate") << 0xA1 << "Set Baudrate Successful!" << 1 << 3 << QList<int>{3};
    QTest::newRow("relays on") << 0xA2 << "On Relay Successful!" << 1 << 1 << QList<int>{};
    QTest::newRow("relays off") << 0xA3 << "Off Relay Successful!" << 1 << 1 << QList<int>{};
    QTest::newRow("code without an action") << 0xA5 << kEarlierStatus << 1 << 1 << QList<int>{};
}

void ReplyJudgmentTest::aStatusZeroReplyActsOnThePendingCommand()
{
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(int, deviceId);
    QFETCH(int, serialBaudChoice);
    QFETCH(QList<int>, linkBaudIndices);

    Console c;
    c.view.newIdValue = 7;
    c.view.baudChoiceValue = 3;
    c.command(static_cast<std::uint8_t>(code), 0x05);
    c.view.status = kEarlierStatus.toStdString();

    c.judge(bytes("68 01 00 00 01 16"));

    QCOMPARE(qs(c.view.status), status);
    QCOMPARE(qs(c.view.receivedData), QString("68 01 00 00 01 16"));
    QCOMPARE(c.view.deviceIdValue, deviceId);
    QCOMPARE(c.view.serialBaudChoice, serialBaudChoice);
    QCOMPARE(QList<int>(c.link.baudIndices.begin(), c.link.baudIndices.end()), linkBaudIndices);
    QCOMPARE(tickedBoxes(c.view), QString("00000000"));
    QVERIFY(!c.transactions.Timer1.Enabled());
}

void ReplyJudgmentTest::twoRepliesToOneSetIdAreBothApplied()
{
    Console c;
    c.view.newIdValue = 7;
    c.command(cmdSetId, 7);  // to device 1
    c.at(10);
    c.serialChunk(bytes("68 01 00 00 01 16"));
    c.at(200);
    QCOMPARE(c.view.deviceIdValue, 7);

    c.view.deviceIdValue = 3;  // the operator types another ID; the board answers again
    c.view.status.clear();
    c.serialChunk(bytes("68 07 00 00 07 16"));
    c.at(400);

    QCOMPARE(c.view.deviceIdValue, 7);
    QCOMPARE(qs(c.view.status), QString("Set ID Successful!"));
    QCOMPARE(qs(c.view.log),
             (QStringList{"68 01 A0 01 07 A7 16", "68 01 00 00 01 16", "68 07 00 00 07 16"}));

    c.command(cmdReadState);  // later requests go to the new ID
    QCOMPARE(hex(c.link.sent.back()), QString("68 07 A7 01 00 A1 16"));
}

void ReplyJudgmentTest::aStateReplyTicksActiveInputsAndResetsTheRelays_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("after");

    QTest::newRow("all ticked before: inactive inputs stay, relays reset")
        << "11111111" << kReadStateReply << "11111010";
    QTest::newRow("high nibbles ignored") << "00000000" << "68 01 00 02 06 0A 0F 16" << "10011010";
    QTest::newRow("all inactive and off") << "00000000" << "68 01 00 02 FF FF 03 16" << "00000000";
}

void ReplyJudgmentTest::aStateReplyTicksActiveInputsAndResetsTheRelays()
{
    QFETCH(QString, before);
    QFETCH(QString, reply);
    QFETCH(QString, after);

    Console c;
    c.command(cmdReadState);
    for (int i = 0; i < 8; ++i) c.view.stateBoxes[static_cast<std::size_t>(i)] = before[i] == u'1';

    c.judge(bytes(reply));

    QCOMPARE(tickedBoxes(c.view), after);
    QCOMPARE(qs(c.view.status), QString("Read ok!"));
}

void ReplyJudgmentTest::aVersionReplyShowsTheSixteenBytesAfterLenUpToTheFirstZero_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("version");

    QTest::newRow("V2.1 and twelve zero bytes")
        << "68 01 00 10 56 32 2E 31 00 00 00 00 00 00 00 00 00 00 00 00 6A 16" << "V2.1";
    QTest::newRow("cut at the first zero byte")
        << "68 01 00 10 56 32 00 41 00 00 00 00 00 00 00 00 00 00 00 00 34 16" << "V2";
    QTest::newRow("LEN 4: checksum and end byte taken in") << "68 01 00 04 56 32 2E 31 7E 16"
                                                           << "V2.1~\x16";
    QTest::newRow("one character per Latin-1 byte")
        << "68 01 00 10 56 E9 00 00 00 00 00 00 00 00 00 00 00 00 00 00 AE 16" << QString::fromUtf8("V\xC3\xA9");
}

void ReplyJudgmentTest::aVersionReplyShowsTheSixteenBytesAfterLenUpToTheFirstZero()
{
    QFETCH(QString, reply);
    QFETCH(QString, version);

    Console c;  // RxBuffer all zero at start
    c.command(cmdReadVersion);
    c.view.status = kEarlierStatus.toStdString();

    c.judge(bytes(reply));

    QCOMPARE(QString::fromUtf8(c.view.versionText), version);
    QCOMPARE(qs(c.view.receivedData), reply);
    QCOMPARE(qs(c.view.status), kEarlierStatus);  // the version has no success text
}

void ReplyJudgmentTest::aShortVersionReplyTakesInBytesAnEarlierBufferLeft_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("version");

    // Bytes 8..19 of the earlier buffer are still in RxBuffer behind the
    // 8-byte reply ("V2", checksum 67 "g", end byte 16).
    QTest::newRow("twenty letters left: twelve of them shown")
        << "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54" << "68 01 00 02 56 32 67 16"
        << "V2g\x16IJKLMNOPQRST";
    QTest::newRow("a zero byte left behind ends the text")
        << "41 42 43 44 45 46 47 48 49 4A 00 4C 4D 4E 4F 50 51 52 53 54" << "68 01 00 02 56 32 67 16"
        << "V2g\x16IJ";
    QTest::newRow("a shorter earlier buffer: zeros from the start behind it")
        << "41 42 43 44 45 46 47 48 49" << "68 01 00 02 56 32 67 16" << "V2g\x16I";
}

void ReplyJudgmentTest::aShortVersionReplyTakesInBytesAnEarlierBufferLeft()
{
    QFETCH(QString, earlier);
    QFETCH(QString, reply);
    QFETCH(QString, version);

    Console c;  // RxBuffer all zero at start
    c.judge(bytes(earlier));  // no frame: dropped, its bytes stay in the buffer
    c.command(cmdReadVersion);
    c.judge(bytes(reply));

    QCOMPARE(QString::fromUtf8(c.view.versionText), version);
    QCOMPARE(qs(c.view.receivedData), reply);
}

void ReplyJudgmentTest::aReplyOfLen255IsEchoedInFull()
{
    // 68 01 00 FF, data 00 01 .. FE, checksum 01 (00..FE XOR to FF), 16.
    QString expected = "68 01 00 FF";
    for (int i = 0; i < 255; ++i) expected += QString::asprintf(" %02X", i);
    expected += " 01 16";

    Console c;
    c.command(cmdRelaysOn, 0x0F);
    c.at(10);
    c.tcpChunk(bytes(expected));
    c.at(200);

    QCOMPARE(expected.size(), 261 * 3 - 1);
    QCOMPARE(qs(c.view.receivedData), expected);
    QCOMPARE(qs(c.view.log).last(), expected);
    QCOMPARE(qs(c.view.status), QString("On Relay Successful!"));
    QVERIFY(!c.transactions.Timer1.Enabled());
}

void ReplyJudgmentTest::aNonFrameOf299BytesEndingInLineEndIsDumpedInFull()
{
    QString expected;
    for (int i = 0; i < 297; ++i) expected += QString::asprintf("%02X ", i % 256);
    expected += "0D 0A ";

    Console c;
    c.command(cmdReadState);
    c.view.receivedData = kEarlierReply.toStdString();
    c.at(10);
    c.serialChunk(bytes(expected));
    c.at(200);

    QCOMPARE(expected.size(), 299 * 3);
    QCOMPARE(qs(c.view.log).last(), expected);
    QCOMPARE(qs(c.view.receivedData), kEarlierReply);
    QCOMPARE(qs(c.view.status), QString());
    QVERIFY(!c.transactions.Timer1.Enabled());
}

void ReplyJudgmentTest::aCountOf300OrMoreIsJudgedAsNoFrameAndShowsNothing_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("300") << 300;
    QTest::newRow("301") << 301;
    QTest::newRow("largest count") << INT_MAX;
}

void ReplyJudgmentTest::aCountOf300OrMoreIsJudgedAsNoFrameAndShowsNothing()
{
    QFETCH(int, count);

    Console c;
    c.command(cmdReadState);
    c.view.status = kEarlierStatus.toStdString();
    c.view.receivedData = kEarlierReply.toStdString();
    c.state.RxBuffer.fill(0x16);
    c.state.RxBuffer[0] = 0x68;
    c.state.RxCount = count;

    c.assembly.Timer2Timer();

    QCOMPARE(qs(c.view.status), kEarlierStatus);
    QCOMPARE(qs(c.view.receivedData), kEarlierReply);
    QCOMPARE(c.view.log.size(), std::size_t{1});  // the sent frame only
    QVERIFY(!c.transactions.Timer1.Enabled());
    QCOMPARE(c.state.RxCount, 0);
    QCOMPARE(c.state.RxFrameLength, 0);
}

QTEST_GUILESS_MAIN(ReplyJudgmentTest)
#include "tst_reply_judgment.moc"
