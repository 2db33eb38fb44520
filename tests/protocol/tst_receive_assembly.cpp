// Receive assembly: which chunks end up in one judged buffer, and when.
#include "protocol_fixture.h"

#include <QtTest>

using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

namespace {

struct Arrival {
    int at;    // ms
    bool tcp;  // else a serial poll tick
    Bytes bytes;
};
using Arrivals = std::vector<Arrival>;

Arrival serialAt(int at, const QString& hexPairs) { return {at, false, bytes(hexPairs)}; }
Arrival tcpAt(int at, const QString& hexPairs) { return {at, true, bytes(hexPairs)}; }
Arrival serialAt(int at, Bytes b) { return {at, false, std::move(b)}; }
Arrival tcpAt(int at, Bytes b) { return {at, true, std::move(b)}; }
Bytes filler(std::size_t count) { return Bytes(count, 0x41); }

const QString kReply = "68 01 00 02 F6 FA 0F 16";

}  // namespace

Q_DECLARE_METATYPE(Arrivals)

class ReceiveAssemblyTest : public QObject {
    Q_OBJECT
private slots:
    void chunksAreJudgedAsOneBuffer100MsAfterTheFirst_data();
    void chunksAreJudgedAsOneBuffer100MsAfterTheFirst();
    void threeHundredWaitingOnTcpAreTakenOffTheConnectionButNotIntoTheBuffer();
};

void ReceiveAssemblyTest::chunksAreJudgedAsOneBuffer100MsAfterTheFirst_data()
{
    QTest::addColumn<Arrivals>("arrivals");  // after "Read State" sent at t = 0, out time 500
    QTest::addColumn<QStringList>("judged");    // "time: buffer"
    QTest::addColumn<QString>("status");       // at t = 2000

    QTest::newRow("serial 3 + 5 within the window: one 8-byte judgment")
        << Arrivals{serialAt(0, "68 01 00"), serialAt(50, "02 F6 FA 0F 16")}
        << QStringList{"100: " + kReply} << "Read ok!";
    QTest::newRow("serial: later chunks never move the deadline")
        << Arrivals{serialAt(20, "68 01"), serialAt(80, "00 02 F6"), serialAt(119, "FA 0F 16")}
        << QStringList{"120: " + kReply} << "Read ok!";
    QTest::newRow("serial: the rest after the tick makes two non-frames")
        << Arrivals{serialAt(0, "68 01 00"), serialAt(150, "02 F6 FA 0F 16")}
        << QStringList{"100: 68 01 00", "250: 02 F6 FA 0F 16"} << "";
    QTest::newRow("serial: 299 held, the 300th byte empties the buffer")
        << Arrivals{serialAt(0, filler(299)), serialAt(50, "68 01 00 02 F6")} << QStringList{"100: "} << "";
    QTest::newRow("serial: a chunk past 300 bytes keeps nothing and starts nothing")
        << Arrivals{serialAt(0, filler(305))} << QStringList{} << "time out!";
    QTest::newRow("serial: after an overflow the next reply starts afresh")
        << Arrivals{serialAt(0, filler(305)), serialAt(600, kReply)} << QStringList{"700: " + kReply}
        << "Read ok!";
    QTest::newRow("serial: an empty read still starts the timer")
        << Arrivals{serialAt(0, "")} << QStringList{"100: "} << "";

    QTest::newRow("TCP 4 then 3 within the window: only the 3, from position 0")
        << Arrivals{tcpAt(0, "68 01 00 02"), tcpAt(50, "F6 FA 0F")} << QStringList{"100: F6 FA 0F"} << "";
    QTest::newRow("TCP reply in one read") << Arrivals{tcpAt(30, kReply)} << QStringList{"130: " + kReply}
                                           << "Read ok!";
    QTest::newRow("TCP nothing waiting: the empty judgment stops the time-out")
        << Arrivals{tcpAt(0, "")} << QStringList{"100: "} << "";
    QTest::newRow("TCP 300 waiting: no judgment") << Arrivals{tcpAt(0, filler(300))} << QStringList{}
                                                  << "time out!";
    QTest::newRow("TCP 300 waiting: a later reply is not stuck behind them")
        << Arrivals{tcpAt(0, filler(300)), tcpAt(600, kReply)} << QStringList{"700: " + kReply} << "Read ok!";
    QTest::newRow("TCP 300 waiting while a judgment is due: it sees an empty buffer")
        << Arrivals{tcpAt(0, "68 01 00 02"), tcpAt(50, filler(300))} << QStringList{"100: "} << "";
    QTest::newRow("TCP 300 waiting, then a serial reply: gathered from position 0")
        << Arrivals{tcpAt(0, filler(300)), serialAt(10, kReply)} << QStringList{"110: " + kReply} << "Read ok!";
}

void ReceiveAssemblyTest::chunksAreJudgedAsOneBuffer100MsAfterTheFirst()
{
    QFETCH(Arrivals, arrivals);
    QFETCH(QStringList, judged);
    QFETCH(QString, status);

    Console c;
    c.command(cmdReadState);

    QStringList seen;
    c.assembly.Timer2.OnTimer = [&] {
        const int count = c.state.RxCount;
        const QString held = count >= 0 && count <= kRxBufferSize
                                 ? hex(c.state.RxBuffer.data(), static_cast<std::size_t>(count))
                                 : QString("count %1").arg(count);
        seen << QString("%1: %2").arg(c.platform.now()).arg(held);
        c.assembly.Timer2Timer();
    };

    for (const Arrival& a : arrivals) {
        c.at(a.at);
        if (a.tcp)
            c.tcpChunk(a.bytes);
        else
            c.serialChunk(a.bytes);
    }
    c.at(2000);

    QCOMPARE(seen, judged);
    QCOMPARE(qs(c.view.status), status);
    QCOMPARE(c.transactions.Timer1.Enabled(), status == "time out!");
    QCOMPARE(c.state.RxCount, 0);
}

void ReceiveAssemblyTest::threeHundredWaitingOnTcpAreTakenOffTheConnectionButNotIntoTheBuffer()
{
    Console c;
    c.tcpChunk(filler(300));

    QVERIFY(c.tcp.waiting().empty());
    QVERIFY(std::all_of(c.state.RxBuffer.begin(), c.state.RxBuffer.end(), [](std::uint8_t b) { return b == 0; }));
    QVERIFY(!c.assembly.Timer2.Enabled());
}

QTEST_GUILESS_MAIN(ReceiveAssemblyTest)
#include "tst_receive_assembly.moc"
