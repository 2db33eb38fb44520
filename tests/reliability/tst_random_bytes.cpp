// Half a minute of random bytes on each link (a minute in all), on Qt's real
// timers, while the operator keeps giving commands: random chunks of every
// size, some far beyond the 300-byte buffer, mixed with text lines and
// well-formed replies of random status, length and content. The console shows
// no box, every chunk leaves RxCount inside the buffer, memory grows by the
// log alone, and once the noise stops the next valid reply is accepted.
#include "board_end.h"
#include "read_state_frames.h"
#include "testing/process_meter.h"

#include "ui/widgets/spin_edit.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace kestrova;
using namespace kestrova::test;
using namespace kestrova::testing;

namespace {

constexpr int kRunMs = 30000;
constexpr qsizetype kMostUnsent = 64 * 1024;  // the source waits while this much is on its way
constexpr std::int64_t kMostBeyondLog = 1 << 20;
constexpr qint64 kResponsiveMs = 1000;  // the longest the event loop may stand still

QByteArray randomBytes(QRandomGenerator& random, int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& b : bytes) b = char(random.bounded(256));
    return bytes;
}

// 68 ID STATUS LEN DATA... XOR 16, the XOR over ID to the last data byte.
QByteArray wellFormedReply(QRandomGenerator& random)
{
    const int length = random.bounded(2) ? random.bounded(3) : random.bounded(256);
    QByteArray frame;
    frame += char(0x68);
    frame += char(random.bounded(256));
    frame += char(random.bounded(6) == 0 ? random.bounded(256) : random.bounded(2) * 0x80);  // mostly 00 and 80
    frame += char(length);
    frame += randomBytes(random, length);
    char sum = 0;
    for (qsizetype i = 1; i < frame.size(); ++i) sum = char(sum ^ frame[i]);
    frame += sum;
    frame += char(0x16);
    return frame;
}

QByteArray randomChunk(QRandomGenerator& random)
{
    const int kind = random.bounded(100);
    if (kind < 60) return randomBytes(random, 1 + random.bounded(299));
    if (kind < 70) return randomBytes(random, 300 + random.bounded(6000));
    if (kind < 75) return randomBytes(random, random.bounded(40)) + "\r\n";
    if (kind < 95) return wellFormedReply(random);
    return randomBytes(random, random.bounded(8)) + wellFormedReply(random) + randomBytes(random, random.bounded(8));
}

}  // namespace

class RandomBytesTest : public QObject {
    Q_OBJECT
private slots:
    void randomBytesLeaveTheConsoleWhole_data()
    {
        QTest::addColumn<Link>("link");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("serial") << Link::Serial << 20241u;
        QTest::newRow("tcp") << Link::Tcp << 20242u;
    }
    void randomBytesLeaveTheConsoleWhole()
    {
        QFETCH(Link, link);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        BoardEnd board(link);
        QVERIFY(board.ok());
        RealTimeConsole c(board.deviceDirectory());
        QVERIFY(board.connect(c));
        c.watchRxCount();
        const auto readStateAnswered = [&] {
            c.form.SpinEdit4->setValue(1);  // a random reply to "Set ID" may have changed it
            board.takeSent();
            c.form.Button7->click();
            if (!waitUntil([&] { return board.sentSoFar() == kReadState; })) return false;
            board.send(kStateReply);
            return waitUntil([&] { return c.status() == "Read ok!"; });
        };
        QVERIFY(readStateAnswered());
        const std::int64_t heapBefore = liveHeapBytes();
        const std::int64_t residentBefore = residentBytes();
        const int logBefore = c.logLines();

        EventLoopWatch loop;
        QTimer source;
        qint64 bytesSent = 0;
        QObject::connect(&source, &QTimer::timeout, [&] {
            board.pump();
            board.takeSent();  // the console's requests, taken off the line and dropped
            if (board.unsent() < kMostUnsent) {
                const QByteArray chunk = randomChunk(random);
                bytesSent += chunk.size();
                board.send(chunk);
            }
            // The serial line gets fewer bytes than its 100 ms poll could take,
            // so its chunks are judged as well as overflowing the buffer.
            source.start(link == Link::Serial ? 20 + random.bounded(180) : 1 + random.bounded(20));
        });
        QTimer operatorClicks;
        QObject::connect(&operatorClicks, &QTimer::timeout, [&] {
            widgets::TButton* const commands[] = {c.form.Button7, c.form.R, c.form.Button5, c.form.Button1,
                                                  c.form.Button3};
            commands[random.bounded(5)]->click();
        });
        source.start(1);
        operatorClicks.start(250);
        runFor(kRunMs);
        source.stop();
        operatorClicks.stop();

        QVERIFY(board.drain(c, [] { runFor(5); }));
        QCOMPARE(c.rxCountOutOfRange, 0);
        QVERIFY(c.rxCountInRange());
        QCOMPARE(c.boxes(), size_t(0));
        QVERIFY2(loop.maxGapMs() < kResponsiveMs, qPrintable(QString("stood still %1 ms").arg(loop.maxGapMs())));
        QVERIFY(readStateAnswered());

        // Clearing the log must take the heap back to where it stood.
        const std::int64_t heapGrowth = liveHeapBytes() - heapBefore;
        const std::int64_t residentGrowth = residentBytes() - residentBefore;
        const int logAdded = c.logLines() - logBefore;
        c.form.ListBox1->clear();
        const std::int64_t beyondLog = liveHeapBytes() - heapBefore;
        qInfo("%lld random bytes in %d chunks taken in, %d judgments, %d log lines, event loop still for %lld ms at "
              "most; heap %+lld, %+lld without the log; resident %+lld bytes",
              static_cast<long long>(bytesSent), c.chunks, c.judgments, logAdded, loop.maxGapMs(),
              static_cast<long long>(heapGrowth), static_cast<long long>(beyondLog),
              static_cast<long long>(residentGrowth));
        QVERIFY2(beyondLog < kMostBeyondLog, qPrintable(QString("the heap kept %1 bytes beyond the log").arg(beyondLog)));
    }
};

QTEST_MAIN(RandomBytesTest)
#include "tst_random_bytes.moc"
