// 10 000 "Read State" commands in a row against board-sim on each link, one
// reply in ten faulty in a fixed pattern switched through board-sim's
// standard input. Every command ends as the console defines it, and memory
// grows by the log's own lines alone. The console's timers run on the virtual
// clock; each command waits only for the real bytes it expects.
#include "testing/board_sim_process.h"
#include "testing/console_rig.h"
#include "testing/process_meter.h"

#include "ui/widgets/list_box.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

constexpr int kCommands = 10000;
constexpr int kWarmUp = 100;  // commands before memory is first measured
// What may stay once the log is cleared: the list keeps the capacity it grew
// to (some 12 bytes a line), and a little slack. A leak of a frame's worth of
// heap on every command would be more.
constexpr std::int64_t kMostBeyondLogPerCommand = 32;
constexpr std::int64_t kMostBeyondLogSlack = 128 * 1024;

const QString kSent = "68 01 A7 01 00 A7 16";
const QString kReply = "68 01 00 02 FF FF 03 16";  // a fresh board: nothing active, no relay on

struct Outcome {
    QList<QByteArray> switches;  // typed to board-sim before the command
    int bytes;                   // what reaches the console; 0: nothing
    QString afterJudgment;       // the status line once the assembly window has closed
    QString afterTimeOut;        // ... and once the reply time-out has passed
    QString lastLogLine;         // the log's new last line
};

const Outcome kGood{{}, 8, "Read ok!", "Read ok!", kReply};

// What each fault does to the reply, and what the console makes of it.
QList<Outcome> faultsFor(bool serial)
{
    QList<Outcome> faults{
        {{"no-reply on"}, 0, "", "time out!", kSent},
        // An error status shows its text and leaves the time-out running.
        {{"status 80"}, 6, "Length Error!", "time out!", kSent},
        {{"status 81"}, 6, "XOR Error!", "time out!", kSent},
        {{"status 82"}, 6, "Invalid Command!", "time out!", kSent},
        {{"status 83"}, 6, "Parameter Error!", "time out!", kSent},
        {{"status 55"}, 6, "", "time out!", kSent},
        // Data that is no frame stops the time-out; a text line is dumped.
        {{"garbage 5"}, 13, "", "", kSent},
        {{"text-line ERR"}, 5, "", "", "45 52 52 0D 0A "},
        {{"flood 200", "flood-byte 55"}, 200, "", "", kSent},
        // 300 bytes or more are never judged: the time-out runs on.
        {{"flood 400", "flood-byte 55"}, 400, "", "time out!", kSent},
    };
    if (serial) {
        // The serial path appends chunks: a split reply taken in whole is
        // one reply; two copies in one buffer fail the checksum, silently.
        faults.append({{"split 3", "split-gap 5"}, 8, "Read ok!", "Read ok!", kReply});
        faults.append({{"twice on"}, 16, "", "time out!", kSent});
    }
    return faults;
}

}  // namespace

class LongRunTest : public QObject {
    Q_OBJECT
private slots:
    void tenThousandCommandsEndAsDefinedAndMemoryGrowsByTheLogAlone_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::newRow("tcp") << false;
        QTest::newRow("serial") << true;
    }
    void tenThousandCommandsEndAsDefinedAndMemoryGrowsByTheLogAlone()
    {
        QFETCH(bool, serial);
        QTemporaryDir devices;
        // The default frame gap: a loaded machine may hold board-sim up
        // between two reads of one request, but what was already waiting when
        // it looks again still joins the frame.
        BoardSimProcess board(serial ? devices.path() : QString());
        QVERIFY(board.ready());
        SimConsole c(devices.path().toStdString());
        if (serial) {
            c.openCom5();
            QVERIFY(c.serialOpen());
        } else {
            c.connectTo(board.port());
            QVERIFY(waitUntil([&] { return c.tcpConnected(); }));
        }
        c.watchRxCount();
        const QList<Outcome> faults = faultsFor(serial);

        const auto replyIn = [&](int bytes) {
            if (bytes == 0) return board.waitForLine("nothing sent");
            if (serial) return waitUntil([&] { return c.comm.DataCount() >= quint32(bytes); });
            const qint64 until = c.tcpBytesOffered + bytes;
            return waitUntil([&] { return c.tcpBytesOffered >= until; });
        };

        std::int64_t heapBefore = 0;
        std::int64_t residentBefore = 0;
        int logBefore = 0;
        QElapsedTimer clock;
        QVector<int> seen(faults.size() + 1);
        for (int i = 0; i < kCommands; ++i) {
            if (i == kWarmUp) {
                heapBefore = liveHeapBytes();
                residentBefore = residentBytes();
                logBefore = c.logLines();
                clock.start();
            }
            const bool faulty = i % 10 == 9;
            const int kind = faulty ? (i / 10) % int(faults.size()) : -1;
            const Outcome& expected = faulty ? faults[kind] : kGood;
            for (const QByteArray& line : expected.switches) QVERIFY2(board.command(line), line.constData());

            const int lines = c.logLines();
            c.form.Button7->click();
            QVERIFY2(replyIn(expected.bytes), qPrintable(QString("command %1: no reply").arg(i)));
            c.platform.advance(250);
            QCOMPARE(c.status(), expected.afterJudgment);
            c.platform.advance(250);
            QCOMPARE(c.status(), expected.afterTimeOut);
            QCOMPARE(c.logLine(lines), kSent);
            QCOMPARE(c.lastLogLine(), expected.lastLogLine);
            QCOMPARE(c.logLines(), lines + (expected.lastLogLine == kSent ? 1 : 2));
            if (faulty) QVERIFY(board.command("clear"));
            ++seen[kind + 1];
        }
        const double seconds = clock.elapsed() / 1000.0;
        QCOMPARE(c.rxCountOutOfRange, 0);
        QCOMPARE(c.boxes(), size_t(0));

        // What the log holds is its own cost; clearing it must take the heap
        // back to where it stood.
        const std::int64_t heapAfter = liveHeapBytes();
        const std::int64_t residentGrowth = residentBytes() - residentBefore;
        const int logAdded = c.logLines() - logBefore;
        c.form.ListBox1->clear();
        const std::int64_t heapWithoutLog = liveHeapBytes();
        const std::int64_t logCost = heapAfter - heapWithoutLog;
        const std::int64_t beyondLog = heapWithoutLog - heapBefore;
        qInfo("%d commands in %.1f s (%.2f ms each), faults %s; %d log lines; heap %+lld: the log %lld, the rest "
              "%+lld; resident %+lld bytes",
              kCommands - kWarmUp, seconds, seconds * 1000 / (kCommands - kWarmUp),
              qPrintable([&] {
                  QStringList counts;
                  for (int k = 1; k < seen.size(); ++k) counts << QString::number(seen[k]);
                  return counts.join('/');
              }()),
              logAdded, static_cast<long long>(heapAfter - heapBefore), static_cast<long long>(logCost),
              static_cast<long long>(beyondLog), static_cast<long long>(residentGrowth));
        QVERIFY2(beyondLog < kMostBeyondLogSlack + kMostBeyondLogPerCommand * (kCommands - kWarmUp),
                 qPrintable(QString("the heap kept %1 bytes beyond the log").arg(beyondLog)));
        if (!underAddressSanitizer())  // its quarantine of freed blocks is resident too
            QVERIFY2(residentGrowth < 2 * logCost + (8 << 20),
                     qPrintable(QString("resident size grew by %1 bytes").arg(residentGrowth)));
    }
};

QTEST_MAIN(LongRunTest)
#include "tst_long_run.moc"
