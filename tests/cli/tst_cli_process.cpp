// The built kestrova-cli as a script runs it: against board-sim on loopback
// TCP and on a pseudo-terminal (every command, each error status, no reply,
// replies in pieces or after noise, a lost link, Ctrl+C), against a scripted
// peer for what board-sim never sends (another ID's reply), and with bad
// command lines. Exit statuses, standard output and standard error checked.
#include "testing/board_sim_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <signal.h>

// Q_DECLARE_METATYPE has to stand outside any namespace, so On is declared here and not in the
// unnamed one. It lets test tables hold an On in a column.
enum class On { Tcp, Pty };
Q_DECLARE_METATYPE(On)

namespace {

// board-sim serving one link, and kestrova-cli's link options for it.
struct Board {
    // Port 0 lets the system pick a free port, so runs side by side do not collide; sim.port()
    // then tells which one it was.
    Board(On on, const QStringList& args) : on(on)
    {
        sim.start(args + (on == On::Tcp ? QStringList{"--port", "0"} : QStringList{"--link", devicePath()}));
    }
    // To be checked before linkArgs(): until the simulator is up there may be no port number or
    // device link to hand out.
    bool ready() const { return sim.ready(); }
    // Where the pseudo-terminal is linked.
    QString devicePath() const { return dir.filePath("ttyUSB0"); }
    QStringList linkArgs() const
    {
        return on == On::Tcp ? QStringList{"--tcp", QString("127.0.0.1:%1").arg(sim.port())}
                              : QStringList{"--serial", devicePath()};
    }

    On on;
    // Declared before sim, so it is destroyed after it: the directory holding the device link
    // outlives the simulator that uses it.
    QTemporaryDir dir;
    kestrova::testing::BoardSimProcess sim;
};

struct Run {
    // -1 stands for a run that did not start, did not end in time or did not exit normally. No row
    // expects it, so such a run fails its status check.
    int status = -1;
    QString out;
    QString err;
};

// Runs kestrova-cli to its end, turning the event loop meanwhile (for a
// scripted peer); whileRunning gets the process once it has started.
Run runCli(const QStringList& args, const std::function<void(QProcess&)>& whileRunning = {})
{
    QProcess cli;
    cli.start(QStringLiteral(KESTROVA_CLI_PATH), args);
    if (!cli.waitForStarted(10000)) return {};
    // Runs to its end before the wait below begins, so time it spends is not taken from the 30
    // seconds. It may look at the output but should not read it, or the text would be missing from
    // the result.
    if (whileRunning) whileRunning(cli);
    // qWaitFor keeps handling events, which ScriptedPeer needs to accept and answer in this same
    // thread. A plain waitForFinished here would leave the peer silent and the command waiting for
    // its reply.
    if (!QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 30000)) {
        cli.kill();
        // Waits for the killed process to be gone, so that no running process is left when cli is
        // destroyed.
        cli.waitForFinished();
        return {};
    }
    Run r;
    // exitCode() means something only after a normal exit. A process ended by a signal gives -1
    // here, so an expected 130 has to be returned by kestrova-cli itself.
    r.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    r.out = QString::fromUtf8(cli.readAllStandardOutput());
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// With the multiline option ^ and $ match at each line, while \A and \z hold to the ends of the
// whole text. "^$" matches empty text but not "AV2.21\n", because ^ does not match after a newline
// that ends the text; in longer text it would need an empty line.
bool matches(const QString& text, const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::MultilineOption).match(text).hasMatch();
}

QString describe(const Run& r)
{
    // Both outputs go in with one arg() call, so a "%3" that happens to be in the first is not
    // taken for a place marker.
    return QString("status %1\nstdout:\n%2stderr:\n%3").arg(r.status).arg(r.out, r.err);
}

// The value at a dotted path ("inputs.IN0") of a JSON object, as text.
QString at(const QJsonObject& object, const QString& path)
{
    // Goes down one key per step. A missing key, or a step into something that is no object, gives
    // an undefined value, which comes out as empty text; a mistyped path thus fails against any
    // expected value that is not empty.
    QJsonValue v = object;
    for (const QString& key : path.split('.')) v = v.toObject().value(key);
    if (v.isBool()) return v.toBool() ? "true" : "false";
    // JSON has one number type, so whole numbers are stored as doubles too; toInteger() gives "2"
    // to compare with.
    if (v.isDouble()) return QString::number(v.toInteger());
    // An array becomes "[RLY0,RLY2]", or "[]" when empty, so that a check can be written as plain
    // text in the tables.
    if (v.isArray()) {
        QStringList items;
        for (const QJsonValue& item : v.toArray())
            items << (item.isDouble() ? QString::number(item.toInteger()) : item.toString());
        return "[" + items.join(',') + "]";
    }
    return v.toString();
}

// The length byte 10 is hexadecimal: 16 data bytes, the text V2.21 filled up with eleven zeros.
// The checksum 58 is the XOR of everything between the 68 and itself.
const QString kVersionReply = "68 01 00 10 56 32 2E 32 31 00 00 00 00 00 00 00 00 00 00 00 58 16";

// A peer on loopback TCP that answers every 7-byte request with the script's bytes.
class ScriptedPeer : public QObject {
public:
    // Nothing is served until the event loop runs, so the object must live in the thread that
    // calls runCli() and outlast that call.
    explicit ScriptedPeer(const QByteArray& answer) : answer_(answer)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        // Naming the peer, and below it the socket, as context ends each connection with its
        // object, so no lambda runs with a dangling pointer.
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                received_ += s->readAll();
                // TCP may deliver a request in parts or several at once, so bytes are gathered and
                // taken off seven at a time; a shorter rest waits for more. Just the count
                // matters, the content is not looked at. A read-state frame, 68 01 A7 01 00 A7 16,
                // has seven bytes.
                while (received_.size() >= 7) {
                    received_.remove(0, 7);
                    s->write(answer_);
                    s->flush();
                }
            });
        });
    }
    QStringList linkArgs() const { return {"--tcp", QString("127.0.0.1:%1").arg(server_.serverPort())}; }

private:
    QTcpServer server_;
    QByteArray answer_;
    QByteArray received_;
};

}  // namespace

// Qt Test runs the private slots in this order and calls a slot named X_data first to fill the
// table for X, so the two names must be kept in step.
class CliProcessTest : public QObject {
    Q_OBJECT
private slots:
    void everyCommandAndFaultOnBothLinks_data();
    void everyCommandAndFaultOnBothLinks();
    void commandsChangeTheBoard_data();
    void commandsChangeTheBoard();
    void jsonCarriesTheResultAndTheHex_data();
    void jsonCarriesTheResultAndTheHex();
    void onASharedLineOnlyTheAddressedBoardCounts_data();
    void onASharedLineOnlyTheAddressedBoardCounts();
    void aLinkThatCannotOpenEndsWithStatus4_data();
    void aLinkThatCannotOpenEndsWithStatus4();
    void aLinkLostMidRunEndsWithStatus4AndTheSummary_data();
    void aLinkLostMidRunEndsWithStatus4AndTheSummary();
    void ctrlCEndsWatchAndScanWithTheSummarySoFar_data();
    void ctrlCEndsWatchAndScanWithTheSummarySoFar();
    void ctrlCEndsASingleCommandWithStatus130();
    void badCommandLinesEndWithStatus2AndAHint_data();
    void badCommandLinesEndWithStatus2AndAHint();
    void helpAndVersion();
};

void CliProcessTest::everyCommandAndFaultOnBothLinks_data()
{
    // The names and types here must match the QFETCH lines of the test, and the values of each row
    // must come in this order; a mismatch shows up only when the test runs.
    QTest::addColumn<On>("on");
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("cli");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // patterns; "^$" for nothing
    QTest::addColumn<QString>("err");

    // The same rows run on both links, with the link's name in front to keep the row names
    // distinct. Exit status 0 means done, 1 that the board answered with an error, 3 that no valid
    // reply came. In the scan row four of the five IDs stay silent, so it uses a short time-out to
    // keep the run brief.
    for (On on : {On::Tcp, On::Pty}) {
        const char* link = on == On::Tcp ? "tcp" : "pty";
        // Returns a pointer because the row object cannot be copied, and a lambda with a deduced
        // return type would drop the reference. Hence the * in front of each row.
        const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(QString("%1: %2").arg(link, name))); };
        // Added on the pseudo-terminal alone, since a serial port opened at the old rate has to be
        // opened anew after set-baud. The brackets are escaped because the text becomes part of a
        // pattern.
        const QString reopen = on == On::Pty ? "; reopen the port at the new rate \\(--baud 38400\\) to go on" : "";

        *row("read-state") << on << QStringList{"--inputs", "0010", "--relays", "1000"} << QStringList{"read-state"} << 0
                           << "\\AIN0 off  IN1 off  IN2 on  IN3 off  RLY0 on  RLY1 off  RLY2 off  RLY3 off\n\\z" << "^$";
        *row("read-version") << on << QStringList{"--version", "V9.99"} << QStringList{"read-version"} << 0
                             << "\\AV9.99\n\\z" << "^$";
        *row("relays-on") << on << QStringList{} << QStringList{"relays-on", "1", "3"} << 0
                          << "\\ARLY1 RLY3 switched on\n\\z" << "^$";
        *row("relays-off") << on << QStringList{} << QStringList{"relays-off", "0"} << 0
                           << "\\ARLY0 switched off\n\\z" << "^$";
        *row("set-id") << on << QStringList{} << QStringList{"set-id", "9"} << 0 << "\\AID 1 is now ID 9\n\\z" << "^$";
        *row("set-baud") << on << QStringList{} << QStringList{"set-baud", "38400"} << 0
                         << "\\Aboard 1 set to 38400 baud" + reopen + "\n\\z" << "^$";
        *row("send a body") << on << QStringList{} << QStringList{"send", "01", "A6", "00"} << 0
                            << "\\A" + kVersionReply + "\n\\z" << "^$";
        *row("send a frame with a bad checksum") << on << QStringList{} << QStringList{"send", "68 01 A7 01 00 A6 16"}
                                                 << 1 << "\\A68 01 81 00 80 16\n\\z"
                                                 << "\\Akestrova-cli: board 1 answered XOR Error! \\(status 81\\)\n\\z";
        *row("scan") << on << QStringList{"--id", "3"} << QStringList{"--timeout", "150", "scan", "0-4"} << 0
                     << "\\AID 3  V2.21\nscan 0-4: 1 board\\(s\\) answered: 3\n\\z" << "^$";
        *row("scan, nobody") << on << QStringList{} << QStringList{"--timeout", "100", "scan", "2-3"} << 3
                             << "\\Ascan 2-3: no board answered\n\\z" << "no board answered in 2-3";
        *row("watch") << on << QStringList{"--relays", "0100"} << QStringList{"watch", "--every", "0", "--count", "3"} << 0
                      << "\\A\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  IN0 off  IN1 off  IN2 off  IN3 off  RLY0 off  RLY1 on  RLY2 off  RLY3 off\n"
                         "watch: 3 read\\(s\\), 0 change\\(s\\)\n\\z"
                      << "^$";
        // For these errors the reply's status is named on standard error and standard output stays
        // empty, unlike send above, which prints the reply frame as well. 85 has no name and must
        // be shown as its number.
        for (const auto& [status, text] : {std::pair{"80", "Length Error!"}, std::pair{"81", "XOR Error!"},
                                           std::pair{"82", "Invalid Command!"}, std::pair{"83", "Parameter Error!"},
                                           std::pair{"85", "unknown status 0x85"}})
            *row(qPrintable(QString("status %1").arg(status)))
                << on << QStringList{"--status", status} << QStringList{"relays-on", "0"} << 1 << "^$"
                << QString("\\Akestrova-cli: board 1 answered %1 \\(status %2\\)\n\\z")
                       .arg(QRegularExpression::escape(text), status);
        *row("no reply") << on << QStringList{"--no-reply"} << QStringList{"--timeout", "300", "read-state"} << 3 << "^$"
                         << "\\Akestrova-cli: no reply from board 1 within 300 ms\n\\z";
        *row("board of another ID") << on << QStringList{"--id", "2"} << QStringList{"--timeout", "200", "read-version"}
                                    << 3 << "^$" << "no reply from board 1 within 200 ms";
        *row("text line in place of the reply") << on << QStringList{"--text-line", "OK"}
                                                << QStringList{"--timeout", "300", "read-state"} << 3 << "^$"
                                                << "no reply from board 1";
        *row("reply in four pieces") << on << QStringList{"--split", "4", "--split-gap", "40"}
                                     << QStringList{"read-version"} << 0 << "\\AV2.21\n\\z" << "^$";
        *row("noise before the reply") << on << QStringList{"--garbage", "12"} << QStringList{"read-state"} << 0
                                       << "\\AIN0 off" << "^$";
        *row("reply sent twice") << on << QStringList{"--twice"} << QStringList{"read-version"} << 0 << "\\AV2.21\n\\z"
                                 << "^$";
        *row("delayed reply") << on << QStringList{"--delay", "150"} << QStringList{"read-version"} << 0
                              << "\\AV2.21\n\\z" << "^$";
    }
}

void CliProcessTest::everyCommandAndFaultOnBothLinks()
{
    QFETCH(On, on);
    QFETCH(QStringList, sim);
    QFETCH(QStringList, cli);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // A fresh board for each row, so relays, IDs and faults set by one row do not reach the next.
    Board board(on, sim);
    QVERIFY(board.ready());
    // The link options come first, so the rows hold just what differs: the command and its own
    // options.
    const Run r = runCli(board.linkArgs() + cli);
    // QVERIFY2 with describe() prints the status and both outputs on a mismatch, where QCOMPARE
    // would show just two numbers.
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    QVERIFY2(matches(r.out, out), qPrintable(describe(r)));
    QVERIFY2(matches(r.err, err), qPrintable(describe(r)));
}

void CliProcessTest::commandsChangeTheBoard_data()
{
    QTest::addColumn<On>("on");
    QTest::newRow("tcp") << On::Tcp;
    QTest::newRow("pty") << On::Pty;
}

void CliProcessTest::commandsChangeTheBoard()
{
    QFETCH(On, on);
    // One board serves the whole sequence. Each runCli() is a new process with a new connection,
    // so what a later command sees must have been kept by the board.
    Board board(on, {});
    QVERIFY(board.ready());
    const QStringList link = board.linkArgs();

    QCOMPARE(runCli(link + QStringList{"relays-on", "0", "2"}).status, 0);
    QCOMPARE(runCli(link + QStringList{"read-state"}).out,
             QString("IN0 off  IN1 off  IN2 off  IN3 off  RLY0 on  RLY1 off  RLY2 on  RLY3 off\n"));
    // Switching RLY0 off must leave RLY2 as it was; the next read-state checks that the command
    // touches the named outputs alone.
    QCOMPARE(runCli(link + QStringList{"relays-off", "0"}).status, 0);
    // Changes an input from the board's side, which no kestrova-cli command does, and waits for
    // the simulator's answer so that the next read already sees it.
    QVERIFY(board.sim.command("in 3 on"));
    QCOMPARE(runCli(link + QStringList{"read-state"}).out,
             QString("IN0 off  IN1 off  IN2 off  IN3 on  RLY0 off  RLY1 off  RLY2 on  RLY3 off\n"));

    // From here the board answers to 7. The second command finds it there, and the third, still
    // asking the default ID 1, has to end with status 3.
    QCOMPARE(runCli(link + QStringList{"set-id", "7"}).status, 0);
    QCOMPARE(runCli(link + QStringList{"--id", "7", "read-version"}).out, QString("V2.21\n"));
    QCOMPARE(runCli(link + QStringList{"--timeout", "200", "read-version"}).status, 3);
}

void CliProcessTest::jsonCarriesTheResultAndTheHex_data()
{
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("cli");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");  // per output line: "path=value;path=value"

    // Pins the bit order: input 0 on gives FE and relay 3 on gives F7, so a cleared bit means on
    // and bit 0 is IN0 or RLY0. The checksum is 01^00^02^FE^F7 = 0A.
    QTest::newRow("read-state") << QStringList{"--inputs", "1000", "--relays", "0001"} << QStringList{"read-state"} << 0
                                << QStringList{"command=read-state;ok=true;request=68 01 A7 01 00 A7 16;"
                                               "reply=68 01 00 02 FE F7 0A 16;inputs.IN0=true;inputs.IN1=false;"
                                               "relays.RLY3=true;relays.RLY0=false"};
    QTest::newRow("read-version") << QStringList{} << QStringList{"read-version"} << 0
                                  << QStringList{"version=V2.21;reply=" + kVersionReply};
    // The outputs are asked for as 2 then 0 but listed as RLY0, RLY2: the result follows their
    // numbers, not the order typed.
    QTest::newRow("relays-on") << QStringList{} << QStringList{"relays-on", "2", "0"} << 0
                               << QStringList{"ok=true;on=[RLY0,RLY2];request=68 01 A2 01 05 A7 16"};
    QTest::newRow("set-id") << QStringList{} << QStringList{"set-id", "4"} << 0 << QStringList{"old_id=1;new_id=4"};
    // With --json a board error is reported as an object on standard output, with the reply's hex,
    // and the exit status is still 1.
    QTest::newRow("board error") << QStringList{"--status", "83"} << QStringList{"set-baud", "9600"} << 1
                                 << QStringList{"ok=false;status=83;error=Parameter Error!;reply=68 01 83 00 82 16"};
    QTest::newRow("scan") << QStringList{"--id", "2"} << QStringList{"--timeout", "100", "scan", "1-3"} << 0
                          << QStringList{"type=board;id=2;version=V2.21",
                                         "type=summary;first=1;last=3;tried=3;found=[2];interrupted=false"};
    // Two reads but a single state line: the second read changed nothing and prints none, so the
    // summary is the second line.
    QTest::newRow("watch") << QStringList{} << QStringList{"watch", "--every", "0", "--count", "2"} << 0
                           << QStringList{"type=state;read=1;changed=[];relays.RLY0=false",
                                          "type=summary;reads=2;changes=0;interrupted=false"};
}

void CliProcessTest::jsonCarriesTheResultAndTheHex()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, cli);
    QFETCH(int, status);
    QFETCH(QStringList, lines);

    // TCP alone is enough here, as the output's form is under test and the other table covers both
    // links.
    Board board(On::Tcp, sim);
    QVERIFY(board.ready());
    const Run r = runCli(board.linkArgs() + QStringList{"--json"} + cli);
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    // The output ends with a newline, which would otherwise add an empty last entry and spoil the
    // count.
    const QStringList got = r.out.split('\n', Qt::SkipEmptyParts);
    // Must come before the loop, which uses the same index for both lists.
    QVERIFY2(got.size() == lines.size(), qPrintable(describe(r)));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(got[i].toUtf8(), &error);
        // Text that does not parse gives an empty document, which is no object, so this catches
        // bad JSON too and prints the parser's reason.
        QVERIFY2(doc.isObject(), qPrintable(got[i] + ": " + error.errorString()));
        // Only the listed paths are compared; a line may carry further fields without failing.
        for (const QString& check : lines[i].split(';')) {
            const QString path = check.section('=', 0, 0);
            // Takes everything after the first "=", so a value could hold that sign itself.
            QCOMPARE(at(doc.object(), path), check.section('=', 1));
        }
    }
}

void CliProcessTest::onASharedLineOnlyTheAddressedBoardCounts_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // The two boards report opposite things: ID 2 has IN0 off, ID 1 has it on. "IN0 on" in the
    // output thus proves that the right frame was used.
    const QString id2 = "68 02 00 02 FF FE 01 16";
    const QString id1 = "68 01 00 02 FE FF 02 16";
    QTest::newRow("another ID, then the board's") << id2 + " " + id1 << 0 << "\\AIN0 on  IN1 off" << "^$";
    QTest::newRow("only another ID") << id2 << 3 << "^$"
                                     << "no reply from board 1 within 300 ms; 1 reply\\(s\\) from other IDs passed over";
    // Read from its 68, the noise looks like a frame with length 55, which is 85 data bytes, and
    // would swallow the 8-byte reply behind it. The decoder has to look for a later start byte
    // instead of waiting for those bytes.
    QTest::newRow("noise holding a start byte, then the reply") << "00 68 33 16 55 " + id1 << 0 << "\\AIN0 on" << "^$";
    // The XOR of 01 00 02 FE FF is 02, not 04. Such a frame is not taken as an answer, so the run
    // ends as no reply, with a note on the damaged one.
    QTest::newRow("bad checksum only") << "68 01 00 02 FE FF 04 16" << 3 << "^$" << "1 malformed frame\\(s\\) passed over";
    // This frame is well formed, 01^00^01^FE = FE, so it does count as the reply; its content is
    // what fails, hence status 1 and not 3.
    QTest::newRow("a state reply too short") << "68 01 00 01 FE FE 16" << 1 << "^$" << "holds 1 data byte\\(s\\), not 2";
}

void CliProcessTest::onASharedLineOnlyTheAddressedBoardCounts()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // fromHex() skips the spaces, so the tables can keep the bytes apart.
    ScriptedPeer peer(QByteArray::fromHex(answer.toLatin1()));
    const Run r = runCli(peer.linkArgs() + QStringList{"--timeout", "300", "read-state"});
    QVERIFY2(r.status == status, qPrintable(describe(r)));
    QVERIFY2(matches(r.out, out), qPrintable(describe(r)));
    QVERIFY2(matches(r.err, err), qPrintable(describe(r)));
}

void CliProcessTest::aLinkThatCannotOpenEndsWithStatus4_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("TCP port nobody listens on") << "refused";
    QTest::newRow("serial device that does not exist") << "missing";
    QTest::newRow("serial path that is no tty") << "file";
}

void CliProcessTest::aLinkThatCannotOpenEndsWithStatus4()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    QStringList link;
    QString err;
    if (what == "refused") {
        QTcpServer server;  // an ephemeral port, free again once closed
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // The port is read before close(), since a closed server reports 0.
        link = {"--tcp", QString("127.0.0.1:%1").arg(server.serverPort())};
        server.close();
        err = "cannot connect to 127\\.0\\.0\\.1:\\d+: Connection refused";
    } else if (what == "missing") {
        link = {"--serial", dir.filePath("ttyUSB3")};
        err = "cannot open .*/ttyUSB3: No such file or directory";
    } else {
        // A regular file opens without trouble, so the command has to find out for itself that it
        // is no terminal. The file stays on disk after this block, until dir goes.
        QFile file(dir.filePath("not-a-port"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        link = {"--serial", file.fileName()};
        err = "cannot open .*/not-a-port: not a serial device";
    }
    const Run r = runCli(link + QStringList{"read-state"});
    QVERIFY2(r.status == 4, qPrintable(describe(r)));
    QVERIFY2(r.out.isEmpty(), qPrintable(describe(r)));
    // \A and \z make this one line the whole of standard error, so a second message would fail the
    // test.
    QVERIFY2(matches(r.err, "\\Akestrova-cli: " + err + "\n\\z"), qPrintable(describe(r)));
}

void CliProcessTest::aLinkLostMidRunEndsWithStatus4AndTheSummary_data()
{
    QTest::addColumn<On>("on");
    QTest::newRow("tcp: the board closes after two replies") << On::Tcp;
    QTest::newRow("pty: board-sim ends") << On::Pty;
}

void CliProcessTest::aLinkLostMidRunEndsWithStatus4AndTheSummary()
{
    QFETCH(On, on);
    // Over TCP the board itself hangs up after two replies. The pseudo-terminal has no such option
    // here and loses its link when the simulator is stopped below.
    Board board(on, on == On::Tcp ? QStringList{"--close-after", "2"} : QStringList{});
    QVERIFY(board.ready());
    // No --count, so losing the link is what ends this watch. If that went unnoticed, runCli()
    // would kill it after 30 seconds and return -1.
    const Run r = runCli(board.linkArgs() + QStringList{"watch", "--every", "20"}, [&](QProcess& cli) {
        // Waiting for a first line makes sure that a read has succeeded before the board goes;
        // otherwise the failure could come while the link is still being opened. canReadLine()
        // leaves the line in place for the result.
        if (on == On::Pty && QTest::qWaitFor([&] { return cli.canReadLine(); }, 10000)) board.sim.stop();
    });
    QVERIFY2(r.status == 4, qPrintable(describe(r)));
    QVERIFY2(matches(r.err, "\\Akestrova-cli: link lost: .*(closed the connection|hung up).*\n\\z"), qPrintable(describe(r)));
    // Over TCP the count is exactly 2. On the pseudo-terminal it depends on how many 20 ms rounds
    // fit in before the stop, so any number will do.
    QVERIFY2(matches(r.out, on == On::Tcp ? "^watch: 2 read\\(s\\), 0 change\\(s\\)$" : "^watch: \\d+ read\\(s\\)"),
             qPrintable(describe(r)));
}

void CliProcessTest::ctrlCEndsWatchAndScanWithTheSummarySoFar_data()
{
    QTest::addColumn<On>("on");
    QTest::addColumn<QStringList>("cli");
    QTest::addColumn<QString>("summary");

    for (On on : {On::Tcp, On::Pty}) {
        const QString link = on == On::Tcp ? "tcp" : "pty";
        // A wait far longer than the test: only the interrupt can end it.
        QTest::newRow(qPrintable(link + ": watch between reads"))
            << on << QStringList{"watch", "--every", "600000"} << "^watch: 1 read\\(s\\), 0 change\\(s\\), ended by Ctrl\\+C$";
        // ID 1 answers at once and the scan then waits for ID 2. The one cut short is not counted,
        // hence "after 1 ID(s)".
        QTest::newRow(qPrintable(link + ": scan waiting for a reply"))
            << on << QStringList{"--timeout", "600000", "scan", "1-254"}
            << "^scan 1-254: stopped after 1 ID\\(s\\); 1 board\\(s\\) answered: 1$";
    }
}

void CliProcessTest::ctrlCEndsWatchAndScanWithTheSummarySoFar()
{
    QFETCH(On, on);
    QFETCH(QStringList, cli);
    QFETCH(QString, summary);

    Board board(on, {});
    QVERIFY(board.ready());
    const Run r = runCli(board.linkArgs() + cli, [](QProcess& p) {
        // The first line shows that the command is past its start and has a result to sum up.
        // SIGINT goes to that process alone, not to the test's own group as a typed Ctrl+C would.
        if (QTest::qWaitFor([&] { return p.canReadLine(); }, 10000)) ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    });
    // Stopping a watch or scan is a normal way to end it, so the status is 0 and standard error
    // stays empty. A single command cut short gives 130 instead.
    QVERIFY2(r.status == 0, qPrintable(describe(r)));
    QVERIFY2(matches(r.out, summary), qPrintable(describe(r)));
    QVERIFY2(r.err.isEmpty(), qPrintable(describe(r)));
}

void CliProcessTest::ctrlCEndsASingleCommandWithStatus130()
{
    Board board(On::Tcp, {"--no-reply"});
    QVERIFY(board.ready());
    const Run r = runCli(board.linkArgs() + QStringList{"--timeout", "600000", "read-state"}, [&](QProcess& p) {
        // The silent board gives no output to wait for, so the simulator's own message is used: it
        // shows that the request has arrived and the command is waiting for the reply.
        if (board.sim.waitForLine("nothing sent")) ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    });
    // 130 is the shell convention for an end by SIGINT, 128 + 2.
    QVERIFY2(r.status == 130, qPrintable(describe(r)));
    QVERIFY2(r.out.isEmpty(), qPrintable(describe(r)));
    QCOMPARE(r.err, QString("kestrova-cli: interrupted\n"));
}

void CliProcessTest::badCommandLinesEndWithStatus2AndAHint_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");

    // The hint names the command when there is a valid one, as in the rows below; "reboot" is
    // none, so it points to the general help.
    QTest::newRow("unknown command") << QStringList{"--tcp", "127.0.0.1", "reboot"} << "unknown command 'reboot'"
                                     << "kestrova-cli --help";
    QTest::newRow("output out of range") << QStringList{"--tcp", "127.0.0.1", "relays-on", "7"}
                                         << "OUT must be 0 to 3, not '7'" << "kestrova-cli relays-on --help";
    // "68 0" is one argument with a space inside, as a quoted word in a shell would be; "bad host"
    // below is another. The single digit at its end makes no byte.
    QTest::newRow("malformed hex") << QStringList{"--tcp", "127.0.0.1", "send", "68 0"} << "not hex byte pairs"
                                   << "kestrova-cli send --help";
    QTest::newRow("port name that maps to nothing") << QStringList{"--serial", "COM0", "read-state"} << "--serial must be a device path (/dev/ttyUSB0) or COM1 to COM16, not 'COM0'"
                                                    << "kestrova-cli read-state --help";
    QTest::newRow("host that is no name") << QStringList{"--tcp", "bad host", "read-state"} << "IPv4 address or a name"
                                          << "kestrova-cli read-state --help";
}

void CliProcessTest::badCommandLinesEndWithStatus2AndAHint()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    // No board is started: a bad command line has to be refused before a link is opened, which
    // would end with status 4.
    const Run r = runCli(args);
    QVERIFY2(r.status == 2, qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    // Checked before the lines are indexed. The two are the message and, after it, the hint.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("kestrova-cli: ") && lines[0].contains(message), qPrintable(lines[0]));
    QCOMPARE(lines[1], "Try '" + hint + "'.");
}

void CliProcessTest::helpAndVersion()
{
    const Run help = runCli({"--help"});
    QCOMPARE(help.status, 0);
    QVERIFY(help.out.startsWith("Usage: kestrova-cli"));
    QVERIFY(help.out.contains("4  the link could not be opened"));
    // Help for a command needs no link option, even though the command itself does.
    const Run commandHelp = runCli({"scan", "--help"});
    QCOMPARE(commandHelp.status, 0);
    QVERIFY(commandHelp.out.startsWith("Usage: kestrova-cli LINK [--timeout MS] scan"));
    const Run version = runCli({"--version"});
    QCOMPARE(version.status, 0);
    // KESTROVA_VERSION is a string literal set at build time and joined to its neighbours by the
    // compiler, so program and test must be built with the same value.
    QCOMPARE(version.out, QString("kestrova-cli " KESTROVA_VERSION "\n"));
}

// Unlike an appless main, this creates a QCoreApplication, which the event loop behind qWaitFor
// and the peer's sockets need; no display is required.
QTEST_GUILESS_MAIN(CliProcessTest)
#include "tst_cli_process.moc"
