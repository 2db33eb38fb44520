// Floods of 301 bytes, 4 KiB and 64 KiB on the serial and the TCP link, in
// place of the reply to a pending command. Every chunk taken in leaves RxCount
// inside the 300-byte buffer (the AddressSanitizer build watches the buffers
// themselves), memory stays put, and the next valid reply is accepted.
// Timers run on the virtual clock; the bytes travel for real.
#include "board_end.h"
#include "read_state_frames.h"
#include "testing/process_meter.h"

#include <QtTest>

using namespace kestrova;
using namespace kestrova::test;
using namespace kestrova::testing;

namespace {

constexpr std::int64_t kMaxHeapGrowth = 1 << 20;

// The command, the board's reply, and the judgment at the end of the window.
bool readStateAnswered(SimConsole& c, BoardEnd& board)
{
    board.takeSent();
    c.form.Button7->click();
    if (!waitUntil([&] { return board.sentSoFar() == kReadState; })) return false;
    board.send(kStateReply);
    if (board.link() == Link::Serial) {
        if (!waitUntil([&] { return board.waitingAtConsole(c) == kStateReply.size(); })) return false;
        c.platform.advance(200);  // a poll tick takes it in, the assembly window closes
    } else {
        if (!waitUntil([&] { return c.assembly.Timer2.Enabled(); })) return false;
        c.platform.advance(100);
    }
    return c.status() == "Read ok!";
}

}  // namespace

class FloodsTest : public QObject {
    Q_OBJECT
private slots:
    void aFloodStaysInsideTheBuffersAndTheNextReplyIsAccepted_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<int>("size");
        for (const int size : {301, 4096, 65536}) {
            QTest::addRow("serial, %d bytes", size) << Link::Serial << size;
            QTest::addRow("tcp, %d bytes", size) << Link::Tcp << size;
        }
    }
    void aFloodStaysInsideTheBuffersAndTheNextReplyIsAccepted()
    {
        QFETCH(Link, link);
        QFETCH(int, size);
        BoardEnd board(link);
        QVERIFY(board.ok());
        SimConsole c(board.deviceDirectory());
        QVERIFY(board.connect(c));
        c.watchRxCount();
        QVERIFY(readStateAnswered(c, board));  // warm: the link's buffers exist
        const std::int64_t heapBefore = liveHeapBytes();

        board.takeSent();
        c.form.Button7->click();
        QVERIFY(waitUntil([&] { return board.sentSoFar() == kReadState; }));
        board.send(QByteArray(size, char(0x55)));
        // The console takes everything in, its serial port polled as the
        // clock moves.
        int maxWaiting = 0;
        QVERIFY(board.drain(c, [&] {
            runFor(2);
            maxWaiting = std::max(maxWaiting, board.waitingAtConsole(c));
            c.platform.advance(100);
        }));
        QVERIFY(c.rxCountInRange());
        c.platform.advance(500);
        QCOMPARE(c.rxCountOutOfRange, 0);
        QCOMPARE(c.boxes(), size_t(0));

        QVERIFY(readStateAnswered(c, board));
        const std::int64_t growth = liveHeapBytes() - heapBefore;
        qInfo("%d chunks taken in, %d judgments, at most %d bytes waiting at once, heap %+lld bytes", c.chunks,
              c.judgments, link == Link::Serial ? maxWaiting : c.largestTcpRead, static_cast<long long>(growth));
        QVERIFY2(growth < kMaxHeapGrowth, qPrintable(QString("heap grew by %1 bytes").arg(growth)));
    }
};

QTEST_MAIN(FloodsTest)
#include "tst_floods.moc"
