// board-sim as a separate process on loopback and on a pseudo-terminal: the
// start-up lines a driving test parses, the replies on the wire, the typed
// commands, the fault switches, and bad input that must not bring it down.
#include "testing/board_sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A ceiling, not a delay: the waits return as soon as their condition holds, so a passing run
// rarely gets near it.
constexpr int kWaitMs = 10000;

// QByteArray::fromHex skips characters that are not hex digits, which lets the frames be written
// with spaces. A mistyped letter would vanish silently rather than fail.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// One running board-sim; stopped by its own PID with SIGTERM.
using SimProcess = kestrova::testing::BoardSimProcess;
using Input = SimProcess::Input;

// Reads until count bytes are in, the peer closes, or time runs out.
QByteArray receive(QTcpSocket& socket, qsizetype count)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < kWaitMs) {
        got += socket.readAll();
        // The state is looked at after the read, so bytes that came in ahead of a close are kept.
        // The result can be shorter than count, after a close or timeout, or longer, when more was
        // already buffered; callers compare the whole array.
        if (got.size() >= count || socket.state() != QAbstractSocket::ConnectedState) break;
        socket.waitForReadyRead(200);
    }
    got += socket.readAll();
    return got;
}

// replyLength must be the exact length of the expected reply. Too large and the call waits out the
// time limit; too small and the rest of the reply can turn up in the next ask on the same socket.
QByteArray ask(QTcpSocket& socket, const QByteArray& request, qsizetype replyLength)
{
    socket.write(request);
    socket.waitForBytesWritten(kWaitMs);
    return receive(socket, replyLength);
}

bool connectTo(QTcpSocket& socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(kWaitMs);
}

QByteArray readPty(int fd, qsizetype count)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count && clock.elapsed() < kWaitMs) {
        pollfd p{fd, POLLIN, 0};
        // Timeouts and poll errors are treated alike: the loop tries again until the clock runs
        // out, so a dead terminal shows up as a short result. The 200 ms step keeps the clock
        // check regular.
        if (poll(&p, 1, 200) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) got.append(buffer, n);
    }
    return got;
}

// Whether a process running as uid:gid (and no other group) can open path
// for reading and writing, as a console run by that user would.
bool opensAs(uid_t uid, gid_t gid, const QString& path)
{
    // Encoded before the fork, so that the child has nothing left to do but make system calls.
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: groups and group ID go first, while the process is still root,
        // because after setuid it may no longer change them. Exit code 2 marks a failed switch of
        // identity, which the parent reports as false like a refused open.
        if (setgroups(0, nullptr) < 0 || setgid(gid) < 0 || setuid(uid) < 0) _exit(2);
        // _exit skips the exit handlers and buffered output the child inherited from the test
        // process. O_NOCTTY keeps the terminal from becoming a controlling terminal.
        _exit(::open(name.constData(), O_RDWR | O_NOCTTY) >= 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork returns -1, and the first test stops before waitpid(-1), which would wait for
    // any child, board-sim included. A child ended by a signal counts as false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row. Every test body starts its own board-sim, so no board
// state or switch carries over. The tests wait for printed lines to learn how far the process has
// got, then check the bytes on the socket or terminal.
class BoardSimProcess : public QObject {
    Q_OBJECT

private slots:
    void servesAnEphemeralLoopbackPortAndTakesTypedCommands();
    void appliesFaultSwitchesOnTheWire_data();
    void appliesFaultSwitchesOnTheWire();
    void servesThePseudoTerminalRawBehindItsLink();
    void givesThePseudoTerminalToTheUserOfSudo_data();
    void givesThePseudoTerminalToTheUserOfSudo();
    void survivesGarbageVanishingClientsAndBadCommands();
    void aLinkPathTakenByADeviceNamesAFreeOne_data();
    void aLinkPathTakenByADeviceNamesAFreeOne();
};

void BoardSimProcess::servesAnEphemeralLoopbackPortAndTakesTypedCommands()
{
    SimProcess sim;
    sim.start({"--port", "0"});
    const quint16 port = sim.port();
    QVERIFY(port != 0);
    QVERIFY(!sim.waitFor("^ready$").isEmpty());

    QTcpSocket socket;
    QVERIFY(connectTo(socket, port));
    // The byte before the closing 16 is the XOR of everything between the leading 68 and itself:
    // 01^A7^01^00 = A7 in the request, 01^00^02^FF^FF = 03 in the reply. The fourth byte is the
    // payload length, so a reply is six bytes plus payload, here 8.
    QCOMPARE(ask(socket, hex("68 01 A7 01 00 A7 16"), 8), hex("68 01 00 02 FF FF 03 16"));
    QVERIFY(!sim.waitFor("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} tcp#1 request 68 01 A7 01 00 A7 16").isEmpty());
    QVERIFY(!sim.waitFor("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} tcp#1 reply 68 01 00 02 FF FF 03 16$").isEmpty());

    // Three commands go in as one write. The awaited answer carries the new version, set by the
    // last of them, so the requests below cannot run ahead of the typed changes.
    sim.type("in 0 on\ninputs 1001\nversion V9.99\n");
    QVERIFY(!sim.waitFor(" ok id=1 baud=9600 inputs=1001 relays=0000 version=V9.99$").isEmpty());
    QCOMPARE(ask(socket, hex("68 01 A2 01 05 A7 16"), 6), hex("68 01 00 00 01 16"));
    // Set bits are sent as zeros. Inputs 1001 are 09, giving FF^09 = F6; the 05 carried by the A2
    // request gives FF^05 = FA. With nothing set, both bytes were FF above.
    QCOMPARE(ask(socket, hex("68 01 A7 01 00 A7 16"), 8), hex("68 01 00 02 F6 FA 0F 16"));
    // The version text always fills 16 bytes (length 10 hex), padded with zeros, hence 16 + 6 = 22
    // bytes.
    QCOMPARE(ask(socket, hex("68 01 A6 01 00 A6 16"), 22),
             hex("68 01 00 10 56 39 2E 39 39 00 00 00 00 00 00 00 00 00 00 00 50 16"));

    // A switch typed while it runs applies to the next request.
    sim.type("status 83\n");
    // Standard input and the socket have no order between them; without this wait the request
    // could be answered before the switch takes effect.
    QVERIFY(!sim.waitFor(" ok faults: status 83$").isEmpty());
    QCOMPARE(ask(socket, hex("68 01 A7 01 00 A7 16"), 6), hex("68 01 83 00 82 16"));

    QVERIFY(sim.stop());
}

void BoardSimProcess::appliesFaultSwitchesOnTheWire_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QByteArray>("received");  // everything up to the board's close
    // Counts the board's "sent" log lines, one per chunk written, which need not match how the
    // bytes arrive. Three split chunks give 3, while a flood joined to the reply gives 1.
    QTest::addColumn<int>("sentLines");

    const QByteArray state = hex("68 01 00 02 FF FF 03 16");
    QTest::newRow("forced status, then the board closes the connection")
        << QStringList{"--status", "81"} << hex("68 01 81 00 80 16") << 1;
    QTest::newRow("split into three chunks that arrive whole")
        << QStringList{"--split", "3", "--split-gap", "40"} << state << 3;
    QTest::newRow("a text line in place of the reply")
        << QStringList{"--text-line", "READY"} << hex("52 45 41 44 59 0D 0A") << 1;
    QTest::newRow("the reply twice") << QStringList{"--twice", "--twice-gap", "30"} << state + state << 2;
    QTest::newRow("a flood of a fixed byte before the reply")
        << QStringList{"--flood", "4", "--flood-before", "--flood-byte", "0D"} << hex("0D 0D 0D 0D") + state << 1;
    // Without --flood-before the flood takes the place of the reply, so the 16,000,000 bytes are
    // the whole expected stream.
    QTest::newRow("a flood larger than the socket buffers all arrives before the close")
        << QStringList{"--flood", "16000000", "--flood-byte", "55"} << QByteArray(16000000, 0x55) << 1;
    QTest::newRow("no reply at all") << QStringList{"--no-reply"} << QByteArray() << 0;
}

void BoardSimProcess::appliesFaultSwitchesOnTheWire()
{
    QFETCH(QStringList, switches);
    QFETCH(QByteArray, received);
    QFETCH(int, sentLines);

    SimProcess sim;
    // Closing after one request gives the stream a definite end, so the test can tell that nothing
    // follows the expected bytes.
    sim.start(QStringList{"--port", "0", "--close-after", "1"} + switches, Input::None);
    QTcpSocket socket;
    QVERIFY(connectTo(socket, sim.port()));
    socket.write(hex("68 01 A7 01 00 A7 16"));
    QVERIFY(socket.waitForBytesWritten(kWaitMs));
    // Read nothing until the board means to close, so that a long reply
    // backs up in the socket and the close must wait for the reader.
    QVERIFY(!sim.waitFor(" tcp#1 closing after 1 requests$").isEmpty());

    // Asking for one byte more than expected keeps the read going until the board closes, and a
    // surplus byte would then show in the size. In the row without a reply this waits for the
    // close alone.
    QByteArray got = receive(socket, received.size() + 1);
    // waitForDisconnected returns false on a socket that is already unconnected, so it is called
    // only while the close is still outstanding.
    if (socket.state() != QAbstractSocket::UnconnectedState) QVERIFY(socket.waitForDisconnected(kWaitMs));
    got += socket.readAll();
    // Sizes are compared first, so that a truncated flood fails with two plain numbers.
    QCOMPARE(got.size(), received.size());
    QCOMPARE(got, received);
    QVERIFY(!sim.waitFor("tcp#1 closed by the board$").isEmpty());
    QCOMPARE(sim.count(" tcp#1 sent "), sentLines);
    QVERIFY(sim.stop());
}

void BoardSimProcess::servesThePseudoTerminalRawBehindItsLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("ttyBOARD");
    // ID 10 puts 0x0A into both frames: a cooked line would turn it into 0D 0A.
    SimProcess sim;
    sim.start({"--link", link, "--id", "10"}, Input::None);
    const QString ptyLine = sim.waitFor("^pty /dev/");
    QVERIFY(!ptyLine.isEmpty());
    QCOMPARE(sim.waitFor("^link "), "link " + link);
    QVERIFY(!sim.waitFor("^ready$").isEmpty());
    // Asking for a link without --port leaves TCP off, so no listening line may appear.
    QCOMPARE(sim.count("^listening "), 0);
    // mid(4) drops the "pty " prefix and leaves the device path.
    QCOMPARE(QFileInfo(link).symLinkTarget(), ptyLine.mid(4));

    // Opened non-blocking so that a read in readPty cannot hang past its time limit.
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    const QByteArray request = hex("68 0A A7 01 00 AC 16");
    QCOMPARE(::write(fd, request.constData(), request.size()), ssize_t(request.size()));
    QCOMPARE(readPty(fd, 8), hex("68 0A 00 02 FF FF 08 16"));

    // Set baud rate index 5: answered at the old rate, then the line runs at 115200.
    termios settings{};
    QVERIFY(tcgetattr(fd, &settings) == 0);
    QCOMPARE(cfgetospeed(&settings), speed_t(B9600));
    const QByteArray setBaud = hex("68 0A A1 01 05 AF 16");
    QCOMPARE(::write(fd, setBaud.constData(), setBaud.size()), ssize_t(setBaud.size()));
    QCOMPARE(readPty(fd, 6), hex("68 0A 00 00 0A 16"));
    // The reply goes out before the rate changes, so the setting is polled instead of read once.
    // Counting from 0 in 4800 9600 19200 38400 57600 115200, index 5 is 115200.
    QTRY_VERIFY_WITH_TIMEOUT(tcgetattr(fd, &settings) == 0 && cfgetospeed(&settings) == B115200, kWaitMs);
    ::close(fd);

    QVERIFY(sim.stop());
    // exists() follows the link and is false for one whose target has gone, as the terminal has
    // once the process ends. isSymLink() catches such a dangling leftover.
    QVERIFY(!QFileInfo::exists(link) && !QFileInfo(link).isSymLink());
}

void BoardSimProcess::givesThePseudoTerminalToTheUserOfSudo_data()
{
    QTest::addColumn<QStringList>("environment");  // NAME=value, added to ours
    QTest::addColumn<bool>("handedOver");           // else both stay root's

    QTest::newRow("started through sudo") << QStringList{"SUDO_UID=65534", "SUDO_GID=65534"} << true;
    QTest::newRow("started by root itself") << QStringList{} << false;
    // A malformed or missing half spoils the pair: in this row and the next, the valid ID is not
    // used by itself and ownership stays with root.
    QTest::newRow("a user id that is no number") << QStringList{"SUDO_UID=65534x", "SUDO_GID=65534"} << false;
    QTest::newRow("no group id") << QStringList{"SUDO_UID=65534"} << false;
}

void BoardSimProcess::givesThePseudoTerminalToTheUserOfSudo()
{
    QFETCH(QStringList, environment);
    QFETCH(bool, handedOver);
    if (geteuid() != 0) QSKIP("only root can hand a pseudo-terminal to another user");
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 65534;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The user must reach the link through the folder.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
    const QString link = dir.filePath("ttyUSB0");
    SimProcess sim;
    // Both variables are removed before the row's own are added. If the test program itself runs
    // under sudo, the inherited values would otherwise make the root rows hand the terminal over.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("SUDO_UID");
    env.remove("SUDO_GID");
    // The second section call keeps everything after the first '=', so a value may contain '='
    // itself.
    for (const QString& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
    sim.process().setProcessEnvironment(env);
    QVERIFY2(sim.start({"--link", link}, Input::None), qPrintable(sim.error()));

    const QString slave = QFileInfo(link).symLinkTarget();
    struct stat slaveStat{};
    struct stat linkStat{};
    QVERIFY(::stat(QFile::encodeName(slave).constData(), &slaveStat) == 0);
    // lstat reads the owner of the link itself; stat above follows a path to the device. Both must
    // have changed hands.
    QVERIFY(::lstat(QFile::encodeName(link).constData(), &linkStat) == 0);
    if (handedOver) {
        QCOMPARE(slaveStat.st_uid, kUser);
        QCOMPARE(slaveStat.st_gid, kGroup);
        QCOMPARE(linkStat.st_uid, kUser);
        QCOMPARE(linkStat.st_gid, kGroup);
    } else {
        QCOMPARE(slaveStat.st_uid, uid_t(0));
        QCOMPARE(linkStat.st_uid, uid_t(0));
    }
    // Ownership alone does not prove access, since mode bits or the folder could still refuse. A
    // real open under the user's identity must succeed when handed over and fail otherwise.
    QCOMPARE(opensAs(kUser, kGroup, link), handedOver);

    QVERIFY(sim.stop());
    QVERIFY(!QFileInfo(link).isSymLink());
}

void BoardSimProcess::aLinkPathTakenByADeviceNamesAFreeOne_data()
{
    QTest::addColumn<QStringList>("taken");  // files standing in for real devices
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("advice");  // after "exists and is no symbolic link"; %1: the folder

    QTest::newRow("ttyUSB0 taken") << QStringList{"ttyUSB0"} << "ttyUSB0"
                                   << " (a real device?); link a free name instead: --link %1/ttyUSB1 (\"COM6\" in "
                                      "the console)";
    // The search skips taken names: ttyUSB1 is occupied too, so the advice moves on to ttyUSB2 and
    // from COM6 to COM7.
    QTest::newRow("ttyUSB0 and ttyUSB1 taken")
        << QStringList{"ttyUSB0", "ttyUSB1"} << "ttyUSB0"
        << " (a real device?); link a free name instead: --link %1/ttyUSB2 (\"COM7\" in the console)";
    QTest::newRow("the last listed name wraps to COM1")
        << QStringList{"ttyACM4"} << "ttyACM4"
        << " (a real device?); link a free name instead: --link %1/ttyS0 (\"COM1\" in the console)";
    QTest::newRow("a name the console does not know") << QStringList{"board"} << "board" << "";
}

void BoardSimProcess::aLinkPathTakenByADeviceNamesAFreeOne()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, asked);
    QFETCH(QString, advice);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : taken) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A plain QProcess is used because this board-sim is expected to exit by itself with code 1,
    // never reaching its ready line.
    QProcess sim;
    sim.start(SimProcess::defaultProgram(), {"--pty", "--link", dir.filePath(asked)});
    QVERIFY(sim.waitForFinished(kWaitMs));
    QCOMPARE(sim.exitCode(), 1);
    // The whole error output is compared, so an extra line fails too. The empty case bypasses
    // arg(), which warns when the text has no %1 to replace.
    const QString expected = "board-sim: " + dir.filePath(asked) + " exists and is no symbolic link" +
                             (advice.isEmpty() ? QString() : advice.arg(dir.path())) + "\n";
    QCOMPARE(QString::fromUtf8(sim.readAllStandardError()), expected);
    // The occupied names must still be ordinary files, not replaced by a link.
    for (const QString& name : taken) QVERIFY(!QFileInfo(dir.filePath(name)).isSymLink());
}

void BoardSimProcess::survivesGarbageVanishingClientsAndBadCommands()
{
    SimProcess sim;
    sim.start({"--port", "0"});
    const quint16 port = sim.port();

    // A fixed seed sends the same noise on every run, so a failure can be repeated.
    QRandomGenerator random(20108);
    {
        QTcpSocket noisy;
        QVERIFY(connectTo(noisy, port));
        for (int chunk = 0; chunk < 50; ++chunk) {
            QByteArray bytes(random.bounded(1, 2000), Qt::Uninitialized);
            for (char& b : bytes) b = static_cast<char>(random.bounded(256));
            noisy.write(bytes);
            noisy.waitForBytesWritten(kWaitMs);
        }
        // Two clients leave in the middle of a frame in different ways: abort() drops this
        // connection at once, while disconnectFromHost() below closes in order after pending data
        // is written.
        noisy.write(hex("68 01 A7 01"));
        noisy.waitForBytesWritten(kWaitMs);
        noisy.abort();
    }
    {
        QTcpSocket vanishing;
        QVERIFY(connectTo(vanishing, port));
        vanishing.write(hex("68 01"));
        vanishing.waitForBytesWritten(kWaitMs);
        vanishing.disconnectFromHost();
    }
    const char badLines[] = "\x00\xff\x68\x16 garbage\nin 9 on\ninputs 2\n";
    // The array starts with a zero byte, so its length has to be given, less the terminator; read
    // as a C string it would be empty. A 10000-character line follows, and the last command has no
    // newline.
    sim.type(QByteArray(badLines, sizeof badLines - 1) + QByteArray(10000, 'x') + "\nfrob");
    sim.closeInput();
    // End of input must complete the unterminated last line. Its answer also shows that the bad
    // lines before it have been worked through.
    QVERIFY(!sim.waitFor(" error unknown command frob").isEmpty());

    QTcpSocket client;
    QVERIFY(connectTo(client, port));
    // FF FF means no input or relay is set, so neither the noise nor the refused commands may have
    // changed the board. The process must also go on serving after its input has closed.
    QCOMPARE(ask(client, hex("68 01 A7 01 00 A7 16"), 8), hex("68 01 00 02 FF FF 03 16"));
    QCOMPARE(sim.process().state(), QProcess::Running);
    QVERIFY(sim.stop());
}

// Provides a QCoreApplication without a GUI for the sockets and processes used above.
QTEST_GUILESS_MAIN(BoardSimProcess)
#include "tst_board_sim_process.moc"
