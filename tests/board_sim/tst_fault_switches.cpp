// What the fault switches make of one reply, and how the command line and the
// interactive commands set the board and the switches.
#include "tools/board-sim/command_line.h"
#include "tools/board-sim/fault_switch_parser.h"
#include "tools/board-sim/reply_faults.h"
#include "tools/board-sim/stdin_commands.h"

#include <QStringList>
#include <QTest>

using namespace kestrova::boardsim;

namespace {

// The LEN-0 reply 68 01 00 00 01 16.
const std::vector<std::uint8_t> kReply = {0x68, 0x01, 0x00, 0x00, 0x01, 0x16};

// The span is copied into a QByteArray, so the text does not depend on the plan it came from.
QString hexOf(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// "120: 68 01 00": each chunk with its offset from the request.
QStringList describe(const ReplyPlan& plan)
{
    QStringList out;
    // Chunks are listed in plan order, not sorted, so a comparison also checks the order of chunks
    // that share a time.
    for (const Chunk& chunk : plan.chunks) out << QStringLiteral("%1: %2").arg(chunk.atMs).arg(hexOf(chunk.bytes));
    return out;
}

// Builds switches from words such as "split=3" or "twice" through the same setFaultSwitch call for
// each, in the order given. A value must not contain '=' because the text after a second one is
// dropped.
FaultSwitches switches(const QStringList& words)
{
    FaultSwitches faults;
    for (const QString& word : words) {
        const QStringList parts = word.split('=');
        const std::string name = parts[0].toStdString();
        const std::string value = parts.value(1).toStdString();
        // A word without '=' passes nullopt, so a bare flag stays distinct from an empty value
        // such as "name=". The view points into the local string, which outlives the call.
        const auto error = setFaultSwitch(faults, name, parts.size() > 1 ? std::optional<std::string_view>(value)
                                                                         : std::nullopt);
        // A misspelt switch is a mistake in the table, so it aborts the run instead of letting the
        // row test a plain reply.
        if (error) qFatal("bad switch in test: %s", error->c_str());
    }
    return faults;
}

}  // namespace

// Calls the reply planner, the command-line parser and the typed-command handler directly, with no
// process, socket or timer. Times are numbers in the plan, so delays of many milliseconds cost
// nothing to test. The results are turned into text, which keeps the tables readable and makes a
// mismatch show the full state.
class FaultSwitchesTest : public QObject {
    Q_OBJECT

private slots:
    void shapesTheReplyAsTheSwitchesSay_data();
    void shapesTheReplyAsTheSwitchesSay();
    void garbageAndRandomFloodHaveTheirLengthAndGarbageNoStartByte();
    void commandLineSetsLinksBoardAndSwitches_data();
    void commandLineSetsLinksBoardAndSwitches();
    void typedCommandsChangeBoardAndSwitches_data();
    void typedCommandsChangeBoardAndSwitches();
};

void FaultSwitchesTest::shapesTheReplyAsTheSwitchesSay_data()
{
    QTest::addColumn<QStringList>("switchesSet");
    QTest::addColumn<QStringList>("chunks");
    // The time of the last chunk, or the delay when nothing is sent.
    QTest::addColumn<int>("doneAt");

    QTest::newRow("no switch: the reply at once")
        << QStringList{} << QStringList{"0: 68 01 00 00 01 16"} << 0;
    QTest::newRow("delay holds the reply back")
        << QStringList{"delay=200"} << QStringList{"200: 68 01 00 00 01 16"} << 200;
    // Six bytes in three chunks are two each. Two gaps of 40 put the last one at 80.
    QTest::newRow("split 3 cuts it into equal chunks a gap apart")
        << QStringList{"split=3", "split-gap=40"} << QStringList{"0: 68 01", "40: 00 00", "80: 01 16"} << 80;
    // 6 / 4 is 1 with 2 left over, so the first two chunks carry two bytes and the others one.
    QTest::newRow("split 4 gives the first chunks the extra bytes")
        << QStringList{"split=4", "split-gap=10"} << QStringList{"0: 68 01", "10: 00 00", "20: 01", "30: 16"} << 30;
    // The chunk count is capped at the six bytes of the reply: no empty chunks are planned, and
    // five gaps of 5 end at 25.
    QTest::newRow("split into more chunks than bytes: one byte each")
        << QStringList{"split=9", "split-gap=5"}
        << QStringList{"0: 68", "5: 01", "10: 00", "15: 00", "20: 01", "25: 16"} << 25;
    // Without chunks the plan still ends at 70, so the delay is not lost when the reply is
    // suppressed.
    QTest::newRow("no reply sends nothing; the switch time is the delay")
        << QStringList{"no-reply", "delay=70"} << QStringList{} << 70;
    QTest::newRow("text line in place of the reply ends 0D 0A")
        << QStringList{"text-line=OK"} << QStringList{"0: 4F 4B 0D 0A"} << 0;
    QTest::newRow("twice sends a second copy after the gap")
        << QStringList{"twice", "twice-gap=150"} << QStringList{"0: 68 01 00 00 01 16", "150: 68 01 00 00 01 16"}
        << 150;
    // The first copy goes out at 100 and 130. The second starts twice-gap after the last chunk of
    // the first, 130 + 0, and ends at 130 + 30 = 160. Two chunks then share the time 130, and the
    // first copy's must stay ahead.
    QTest::newRow("twice, split and delay together")
        << QStringList{"twice", "twice-gap=0", "split=2", "split-gap=30", "delay=100"}
        << QStringList{"100: 68 01 00", "130: 00 01 16", "130: 68 01 00", "160: 00 01 16"} << 160;
    QTest::newRow("flood of a fixed byte in place of the reply")
        << QStringList{"flood=5", "flood-byte=55"} << QStringList{"0: 55 55 55 55 55"} << 0;
    // The flood and the reply form a single chunk. The byte may be written with 0x, or without it
    // as in the row above.
    QTest::newRow("flood before the reply")
        << QStringList{"flood=3", "flood-before", "flood-byte=0xAA"} << QStringList{"0: AA AA AA 68 01 00 00 01 16"}
        << 0;
    // no-reply outranks the switches that would otherwise put bytes on the line.
    QTest::newRow("no reply silences the text line and the flood")
        << QStringList{"no-reply", "text-line=OK", "flood=3", "flood-before"} << QStringList{} << 0;
}

void FaultSwitchesTest::shapesTheReplyAsTheSwitchesSay()
{
    QFETCH(QStringList, switchesSet);
    QFETCH(QStringList, chunks);
    QFETCH(int, doneAt);

    // The seed has no bearing on these rows, as their floods use a fixed byte.
    Random random(1);
    const ReplyPlan plan = planReply(switches(switchesSet), kReply, random);
    QCOMPARE(describe(plan), chunks);
    QCOMPARE(plan.doneAtMs, std::int64_t(doneAt));
}

void FaultSwitchesTest::garbageAndRandomFloodHaveTheirLengthAndGarbageNoStartByte()
{
    // One generator with a fixed seed serves both plans, so the bytes repeat from run to run but
    // depend on the order of the two calls.
    Random random(7);
    const ReplyPlan garbage = planReply(switches({"garbage=5000"}), kReply, random);
    QCOMPARE(garbage.chunks.size(), std::size_t(1));
    const std::vector<std::uint8_t>& bytes = garbage.chunks[0].bytes;
    // The garbage goes ahead of the reply in the same chunk: 5000 + 6 bytes.
    QCOMPARE(bytes.size(), std::size_t(5006));
    // The search stops before the last six bytes because the reply itself begins with 0x68. With
    // 256 equally likely values, 5000 bytes would hold about 20 of them by chance, so a missing
    // exclusion would show.
    QVERIFY(std::find(bytes.begin(), bytes.end() - 6, std::uint8_t(0x68)) == bytes.end() - 6);
    QCOMPARE(hexOf(std::span(bytes).last(6)), QString("68 01 00 00 01 16"));

    // With no flood-byte the content is random, so the length is what gets checked; the rule
    // against 0x68 is tested for garbage alone.
    const ReplyPlan flood = planReply(switches({"flood=4096"}), kReply, random);
    QCOMPARE(flood.chunks[0].bytes.size(), std::size_t(4096));
}

void FaultSwitchesTest::commandLineSetsLinksBoardAndSwitches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // the settings, or "error: <text>"

    QTest::newRow("no option: TCP on loopback port 20108")
        << QStringList{} << "tcp 127.0.0.1:20108 | id=1 baud=9600 inputs=0000 relays=0000 version=V2.21 | none";
    // Asking for a pseudo-terminal drops the TCP default; naming a port as well, as in the next
    // row, brings TCP back.
    QTest::newRow("pty alone serves no TCP")
        << QStringList{"--pty"} << "pty | id=1 baud=9600 inputs=0000 relays=0000 version=V2.21 | none";
    QTest::newRow("pty and an ephemeral port serve both")
        << QStringList{"--pty", "--port", "0"}
        << "tcp 127.0.0.1:0 pty | id=1 baud=9600 inputs=0000 relays=0000 version=V2.21 | none";
    QTest::newRow("link implies the pty")
        << QStringList{"--link=/tmp/ttyBOARD"}
        << "pty link=/tmp/ttyBOARD | id=1 baud=9600 inputs=0000 relays=0000 version=V2.21 | none";
    // Both spellings, "--name value" and "--name=value", are mixed here on purpose of coverage:
    // the result must not depend on which is used.
    QTest::newRow("board options set the start state")
        << QStringList{"--id", "7", "--baud", "115200", "--inputs", "1001", "--relays=0100", "--version", "V9.99"}
        << "tcp 127.0.0.1:20108 | id=7 baud=115200 inputs=1001 relays=0100 version=V9.99 | none";
    // The description has its own fixed order: no-reply is printed before status although it was
    // given after it. Text is quoted so that its spaces can be seen.
    QTest::newRow("fault switches take values and flags")
        << QStringList{"--delay", "300", "--status", "81", "--no-reply", "--text-line", "two words"}
        << "tcp 127.0.0.1:20108 | id=1 baud=9600 inputs=0000 relays=0000 version=V2.21 | "
           "delay 300 no-reply status 81 text-line \"two words\"";
    QTest::newRow("unknown option") << QStringList{"--colour"} << "error: unknown option --colour";
    QTest::newRow("missing value") << QStringList{"--port"} << "error: --port needs a value";
    QTest::newRow("port out of range")
        << QStringList{"--port", "70000"} << "error: --port must be 0 to 65535, not '70000'";
    QTest::newRow("ID 255 is refused") << QStringList{"--id", "255"} << "error: --id must be 0 to 254, not '255'";
    QTest::newRow("a rate the board does not know")
        << QStringList{"--baud", "1200"} << "error: --baud must be one of 4800 9600 19200 38400 57600 115200, not '1200'";
    // The text is V and 17 digits, 18 bytes in all.
    QTest::newRow("version longer than 16 bytes")
        << QStringList{"--version", "V12345678901234567"} << "error: --version takes at most 16 bytes";
    // The value is read as hexadecimal: 100 is 256, one more than FF.
    QTest::newRow("status that is no byte")
        << QStringList{"--status", "100"} << "error: status needs a hexadecimal byte (00 to FF) or off";
    // A word starting with a dash is still taken as the value of the option before it, so the
    // complaint is about the range.
    QTest::newRow("negative delay")
        << QStringList{"--delay", "-5"} << "error: delay must be 0 to 600000 ms, not '-5'";
    // Six boards from 250 would need IDs 250 to 255, and 255 is out of range; five would just fit.
    QTest::newRow("boards past ID 254")
        << QStringList{"--id", "250", "--boards", "6"} << "error: --boards 6 from ID 250 goes past ID 254";
    QTest::newRow("no boards") << QStringList{"--boards", "0"} << "error: --boards must be 1 to 254, not '0'";
    QTest::newRow("stray argument") << QStringList{"9600"} << "error: unexpected argument 9600";
}

void FaultSwitchesTest::commandLineSetsLinksBoardAndSwitches()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);

    std::vector<std::string> argv;
    for (const QString& arg : args) argv.push_back(arg.toStdString());
    const ParsedCommandLine parsed = parseCommandLine(argv);
    // Settings are not looked at after an error. A row that expects settings still fails here,
    // since its text does not begin with "error: ".
    if (!parsed.error.empty()) {
        QCOMPARE(QString::fromStdString("error: " + parsed.error), expected);
        return;
    }
    const SimOptions& o = parsed.options;
    QStringList links;
    if (o.tcp) links << QString::fromStdString(o.listenAddress + ":" + std::to_string(o.port)).prepend("tcp ");
    if (o.pty) links << "pty";
    if (!o.linkPath.empty()) links << QString::fromStdString("link=" + o.linkPath);
    // The three parts (links, board, switches) are joined with bars, so an option that disturbs an
    // unrelated setting is caught too.
    QCOMPARE(links.join(' ') + " | " + QString::fromStdString(describeState(o.board)) + " | " +
                 QString::fromStdString(o.faults.describe()),
             expected);
}

void FaultSwitchesTest::typedCommandsChangeBoardAndSwitches_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("answers");  // "ok ..." or "error ..." per line that prints
    QTest::addColumn<QString>("after");        // board state | switches

    const QString plain = "id=1 baud=9600 inputs=0000 relays=0000 version=V2.21";

    // Digits run from bit 0 on the left. Inputs 0 and 3 give 1001, "inputs 0110" replaces all
    // four, and switching input 1 off leaves 0010.
    QTest::newRow("inputs one by one and all at once")
        << QStringList{"in 0 on", "in 3 on", "inputs 0110", "in 1 off"}
        << QStringList{"ok id=1 baud=9600 inputs=1000 relays=0000 version=V2.21",
                       "ok id=1 baud=9600 inputs=1001 relays=0000 version=V2.21",
                       "ok id=1 baud=9600 inputs=0110 relays=0000 version=V2.21",
                       "ok id=1 baud=9600 inputs=0010 relays=0000 version=V2.21"}
        << "id=1 baud=9600 inputs=0010 relays=0000 version=V2.21 | none";
    // The version takes the rest of the line, spaces included, unlike the commands that read
    // single words.
    QTest::newRow("relays, ID and version text")
        << QStringList{"relay 2 on", "id 9", "version V9.99 beta"}
        << QStringList{"ok id=1 baud=9600 inputs=0000 relays=0010 version=V2.21",
                       "ok id=9 baud=9600 inputs=0000 relays=0010 version=V2.21",
                       "ok id=9 baud=9600 inputs=0000 relays=0010 version=V9.99 beta"}
        << "id=9 baud=9600 inputs=0000 relays=0010 version=V9.99 beta | none";
    // Input 4 is one past the last, and the version is 17 bytes, one too many. After six refusals
    // the board must still be in its start state.
    QTest::newRow("bad values change nothing")
        << QStringList{"in 4 on", "in 0 maybe", "inputs 01", "version 12345678901234567", "id 255", "frobnicate"}
        << QStringList{"error in takes a number 0 to 3 and on or off", "error in takes a number 0 to 3 and on or off",
                       "error inputs takes four digits 0 or 1, bit 0 first", "error version takes at most 16 bytes",
                       "error id must be 0 to 254, not '255'", "error unknown command frobnicate; type help"}
        << plain + " | none";
    // Leading dashes are optional when typed. The two spaces inside the text must survive, so the
    // line cannot simply be split into words and joined again.
    QTest::newRow("fault switches read as on the command line, with on and off")
        << QStringList{"delay 250", "--status 81", "no-reply", "no-reply off", "text-line hello  world"}
        << QStringList{"ok faults: delay 250", "ok faults: delay 250 status 81",
                       "ok faults: delay 250 no-reply status 81", "ok faults: delay 250 status 81",
                       "ok faults: delay 250 status 81 text-line \"hello  world\""}
        << plain + " | delay 250 status 81 text-line \"hello  world\"";
    // Switches add up until taken back. Turning on split or flood also reveals its companion
    // setting, such as split-gap 50, and turning status off leaves split alone.
    QTest::newRow("off and clear take switches back")
        << QStringList{"status 80", "split 3", "status off", "flood 10", "clear"}
        << QStringList{"ok faults: status 80", "ok faults: split 3 split-gap 50 status 80",
                       "ok faults: split 3 split-gap 50", "ok faults: split 3 split-gap 50 flood 10 flood-byte random",
                       "ok faults: none"}
        << plain + " | none";
    // Three lines produce one answer: blank ones print nothing, and the carriage return must not
    // become part of the word "on".
    QTest::newRow("blank lines and carriage returns are harmless")
        << QStringList{"", "   ", "in 2 on\r"}
        << QStringList{"ok id=1 baud=9600 inputs=0010 relays=0000 version=V2.21"}
        << "id=1 baud=9600 inputs=0010 relays=0000 version=V2.21 | none";
    QTest::newRow("quit") << QStringList{"quit"} << QStringList{"ok bye"} << plain + " | none";
}

void FaultSwitchesTest::typedCommandsChangeBoardAndSwitches()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, answers);
    QFETCH(QString, after);

    // Board and switches live across the whole list of lines, so each answer reflects the commands
    // before it as well.
    BoardState board;
    FaultSwitches faults;
    QStringList printed;
    bool quit = false;
    for (const QString& line : lines) {
        const CommandResult result = runCommand(line.toStdString(), board, faults);
        // An empty text means the line prints nothing, so the answers can be fewer than the lines.
        if (!result.text.empty()) printed << QString::fromStdString((result.ok ? "ok " : "error ") + result.text);
        // Kept once set, so a later line cannot hide an earlier quit.
        quit = quit || result.quit;
    }
    QCOMPARE(printed, answers);
    QCOMPARE(QString::fromStdString(describeState(board) + " | " + faults.describe()), after);
    // Checks both ways: the quit line must ask to stop, and no other command may.
    QCOMPARE(quit, lines.contains("quit"));
}

// No application object is created, as the functions under test are called directly and need no
// event loop.
QTEST_APPLESS_MAIN(FaultSwitchesTest)
#include "tst_fault_switches.moc"
