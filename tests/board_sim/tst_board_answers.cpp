// The simulated board behind its frame receiver: hand-typed request bytes in,
// hand-typed replies out, with the line's timing passed in explicitly.
#include "tools/board-sim/board.h"
#include "tools/board-sim/board_bus.h"
#include "tools/board-sim/request_receiver.h"

#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

using namespace kestrova::boardsim;

namespace {

// The receiver in BoardOnALine is built with this gap and run() moves the clock by it, so the two
// must stay one value. The +20 waits in the table lie below it and the +60 waits above.
constexpr std::int64_t kGapMs = 50;

std::vector<std::uint8_t> bytesOf(const QString& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    return std::vector<std::uint8_t>(raw.begin(), raw.end());
}

QString hexOf(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toHex(' ')
        .toUpper();
}

// "1010": relay or input 0 first.
QString bitsFirstToLast(std::uint8_t bits)
{
    // Bit 0 comes out first, the reverse of a binary literal: 0b0101 gives 1010. Bits 4 to 7 are
    // left out.
    QString text;
    for (int n = 0; n < 4; ++n) text += (bits >> n) & 1 ? '1' : '0';
    return text;
}

// One board on one line. Each chunk may begin with "+MS " to arrive MS ms
// after the one before (1 ms otherwise); the line goes quiet after the last.
// Yields every reply as hex and every line switch as "line <rate>".
struct BoardOnALine {
    Board board;
    RequestReceiver receiver{kGapMs};
    std::int64_t now = 0;
    // Grows over successive run() calls, which return all of it and do not clear it.
    QStringList out;

    void take(const std::vector<Received>& items)
    {
        for (const Received& item : items) {
            if (item.kind != Received::Kind::Frame) continue;
            const Answer answer = board.answer(item.bytes);
            // A frame for another ID adds nothing to the list, so silence shows as a missing
            // entry.
            if (!answer.addressed) continue;
            out << hexOf(answer.reply);
            if (answer.newBaudIndex) out << QStringLiteral("line %1").arg(kBaudRates[*answer.newBaudIndex]);
        }
    }

    QStringList run(const QStringList& chunks)
    {
        for (QString chunk : chunks) {
            std::int64_t wait = 1;
            if (chunk.startsWith('+')) {
                // For "+20 A7 16" the space is at position 3, so mid(1, 2) reads 20 and the chunk
                // becomes "A7 16". The loop variable is a copy, so the caller's list stays as it
                // was.
                const qsizetype space = chunk.indexOf(' ');
                wait = chunk.mid(1, space - 1).toLongLong();
                chunk = chunk.mid(space + 1);
            }
            now += wait;
            take(receiver.feed(bytesOf(chunk), now));
        }
        // Lets the line go quiet, as a frame whose LEN asks for more bytes than came is settled
        // only once the gap has passed. now itself does not move.
        take(receiver.expire(now + kGapMs));
        return out;
    }

    QString state() const
    {
        const BoardState& s = board.state;
        return QStringLiteral("id=%1 baud=%2 relays=%3")
            .arg(s.id)
            .arg(kBaudRates[s.baudIndex])
            .arg(bitsFirstToLast(s.relays));
    }
};

}  // namespace

// QtTest calls each private slot as a test, except that the one ending in _data fills the table
// for the slot of the same name, which then runs once per row.
class BoardAnswers : public QObject {
    Q_OBJECT

private slots:
    void answersEachRequestAsTheConsoleExpects_data();
    void answersEachRequestAsTheConsoleExpects();
    void forcedStatusAnswersEveryRequestWithoutCarryingItOut();
    void receiverFindsTheNextRequestAfterAnyGarbage();
    void boardsOnOneBusAnswerOnlyTheirOwnId();
};

void BoardAnswers::answersEachRequestAsTheConsoleExpects_data()
{
    // Column types must match the streamed values exactly, which is why the rows wrap their
    // numbers in quint8; a bare 0 would be an int.
    QTest::addColumn<quint8>("inputs");        // bit n: input n active
    QTest::addColumn<quint8>("relays");        // bit n: relay n on
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QString>("stateAfter");   // relays RLY0 first, 1 = on

    const QString idle = "id=1 baud=9600 relays=0000";
    const QStringList none;

    // A request is 68, ID, command, LEN, the data, checksum and 16, so 6 + LEN bytes in all. The
    // checksum is the XOR from the ID through the data: 01 ^ A7 ^ 01 ^ 00 = A7. A reply has its
    // status where the command was.
    QTest::newRow("read state of an idle board: all bits high")
        << quint8(0) << quint8(0) << QStringList{"68 01 A7 01 00 A7 16"}
        << QStringList{"68 01 00 02 FF FF 03 16"} << idle;
    // The reply carries the inputs, then the relays, each inverted: FF ^ 09 = F6 and FF ^ 05 = FA.
    QTest::newRow("read state: IN0, IN3 active and RLY0, RLY2 on read active-low")
        << quint8(0b1001) << quint8(0b0101) << QStringList{"68 01 A7 01 00 A7 16"}
        << QStringList{"68 01 00 02 F6 FA 0F 16"} << "id=1 baud=9600 relays=1010";
    QTest::newRow("read version: LEN 16, the text padded with zero bytes")
        << quint8(0) << quint8(0) << QStringList{"68 01 A6 01 00 A6 16"}
        << QStringList{"68 01 00 10 56 32 2E 32 31 00 00 00 00 00 00 00 00 00 00 00 58 16"} << idle;
    // Three requests, two replies: the second request still goes to ID 1, which the board no
    // longer holds, and gets silence.
    QTest::newRow("set ID answers with the old ID, then only the new ID is answered")
        << quint8(0) << quint8(0)
        << QStringList{"68 01 A0 01 05 A5 16", "68 01 A7 01 00 A7 16", "68 05 A7 01 00 A3 16"}
        << QStringList{"68 01 00 00 01 16", "68 05 00 02 FF FF 07 16"} << "id=5 baud=9600 relays=0000";
    QTest::newRow("set ID 255 is a parameter error and keeps the ID")
        << quint8(0) << quint8(0) << QStringList{"68 01 A0 01 FF 5F 16"}
        << QStringList{"68 01 83 00 82 16"} << idle;
    QTest::newRow("set baud rate index 5 answers, then the line switches to 115200")
        << quint8(0) << quint8(0) << QStringList{"68 01 A1 01 05 A4 16"}
        << QStringList{"68 01 00 00 01 16", "line 115200"} << "id=1 baud=115200 relays=0000";
    QTest::newRow("set baud rate index 6 is a parameter error")
        << quint8(0) << quint8(0) << QStringList{"68 01 A1 01 06 A7 16"}
        << QStringList{"68 01 83 00 82 16"} << idle;
    // Relay 0 was on and mask 06 adds relays 1 and 2: 0001 | 0110 = 0111, printed as 1110. Merely
    // copying the mask would print 0110.
    QTest::newRow("relays on switches the masked relays on")
        << quint8(0) << quint8(0b0001) << QStringList{"68 01 A2 01 06 A4 16"}
        << QStringList{"68 01 00 00 01 16"} << "id=1 baud=9600 relays=1110";
    QTest::newRow("relays on ignores bits 4 to 7 of the mask")
        << quint8(0) << quint8(0) << QStringList{"68 01 A2 01 F2 50 16"}
        << QStringList{"68 01 00 00 01 16"} << "id=1 baud=9600 relays=0100";
    QTest::newRow("relays off switches only the masked relays off")
        << quint8(0) << quint8(0b1111) << QStringList{"68 01 A3 01 06 A5 16"}
        << QStringList{"68 01 00 00 01 16"} << "id=1 baud=9600 relays=1001";
    // The checksum A4 fits, so only the length is wrong: LEN 2 asks for 8 bytes and 7 arrive.
    QTest::newRow("LEN longer than the frame: 0x80 once the line is quiet")
        << quint8(0) << quint8(0) << QStringList{"68 01 A7 02 00 A4 16"}
        << QStringList{"68 01 80 00 81 16"} << idle;
    QTest::newRow("LEN 0 leaves the command without its data byte: 0x80")
        << quint8(0) << quint8(0) << QStringList{"68 01 A7 00 A6 16"}
        << QStringList{"68 01 80 00 81 16"} << idle;
    QTest::newRow("bad checksum: 0x81, nothing carried out")
        << quint8(0) << quint8(0) << QStringList{"68 01 A2 01 0F AC 16"}
        << QStringList{"68 01 81 00 80 16"} << idle;
    QTest::newRow("unknown command: 0x82")
        << quint8(0) << quint8(0) << QStringList{"68 01 55 01 00 55 16"}
        << QStringList{"68 01 82 00 83 16"} << idle;
    QTest::newRow("a request for another ID is ignored")
        << quint8(0) << quint8(0) << QStringList{"68 02 A2 01 0F AE 16"} << none << idle;
    // The checksum would have to be A4. Board 1 still keeps quiet, since on a shared line its
    // error reply could run into the addressed board's.
    QTest::newRow("a bad frame for another ID is ignored too")
        << quint8(0) << quint8(0) << QStringList{"68 02 A7 01 00 00 16"} << none << idle;
    QTest::newRow("a request split across chunks is answered once whole")
        << quint8(0) << quint8(0) << QStringList{"68 01", "+20 A7 01 00", "+20 A7 16"}
        << QStringList{"68 01 00 02 FF FF 03 16"} << idle;
    QTest::newRow("two requests in one chunk are answered in turn")
        << quint8(0) << quint8(0) << QStringList{"68 01 A2 01 01 A3 16 68 01 A7 01 00 A7 16"}
        << QStringList{"68 01 00 00 01 16", "68 01 00 02 FF FE 02 16"} << "id=1 baud=9600 relays=1000";
    QTest::newRow("noise before a request is skipped")
        << quint8(0) << quint8(0) << QStringList{"12 34 16 00 68 01 A7 01 00 A7 16"}
        << QStringList{"68 01 00 02 FF FF 03 16"} << idle;
    // Read from the first 68, LEN is 00 and the frame would be 68 00 00 00 68 01; its sixth byte
    // is 01, not 16, so the search goes on to the second 68.
    QTest::newRow("a false start byte whose LEN misses the end byte is skipped")
        << quint8(0) << quint8(0) << QStringList{"68 00 00 00 68 01 A7 01 00 A7 16"}
        << QStringList{"68 01 00 02 FF FF 03 16"} << idle;
    // 60 ms exceeds the gap, so 68 01 A7 is given up and not joined to the request that follows.
    QTest::newRow("a partial request is dropped when the line goes quiet")
        << quint8(0) << quint8(0) << QStringList{"68 01 A7", "+60 68 01 A7 01 00 A7 16"}
        << QStringList{"68 01 00 02 FF FF 03 16"} << idle;
    QTest::newRow("bytes that hold no frame are never answered")
        << quint8(0) << quint8(0) << QStringList{"16 01 A7 01 00 A7 16 0D 0A", "+60 68 01", "+60 68"} << none
        << idle;
}

void BoardAnswers::answersEachRequestAsTheConsoleExpects()
{
    QFETCH(quint8, inputs);
    QFETCH(quint8, relays);
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, replies);
    QFETCH(QString, stateAfter);

    BoardOnALine line;
    line.board.state.inputs = inputs;
    line.board.state.relays = relays;
    QCOMPARE(line.run(chunks), replies);
    QCOMPARE(line.state(), stateAfter);
}

void BoardAnswers::forcedStatusAnswersEveryRequestWithoutCarryingItOut()
{
    Board board;
    const Answer relaysOn = board.answer(bytesOf("68 01 A2 01 0F AD 16"), 0x81);
    QCOMPARE(hexOf(relaysOn.reply), QString("68 01 81 00 80 16"));
    QCOMPARE(board.state.relays, std::uint8_t(0));

    // 0x00 is a forced status too, not the absence of one: the reply reports success while the ID
    // stays 1.
    const Answer setId = board.answer(bytesOf("68 01 A0 01 05 A5 16"), 0x00);
    QCOMPARE(hexOf(setId.reply), QString("68 01 00 00 01 16"));
    QCOMPARE(board.state.id, std::uint8_t(1));

    QVERIFY(!board.answer(bytesOf("68 02 A7 01 00 A4 16"), 0x81).addressed);
}

void BoardAnswers::receiverFindsTheNextRequestAfterAnyGarbage()
{
    for (quint32 seed = 1; seed <= 200; ++seed) {
        // A fixed seed per round gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator random(seed);
        BoardOnALine line;
        std::int64_t now = 0;
        for (int chunk = 0; chunk < 20; ++chunk) {
            // bounded() leaves out its upper end: 1 to 299 bytes here, and below it pauses of 0 to
            // 79 ms, some shorter than the gap and some longer.
            std::vector<std::uint8_t> garbage(random.bounded(1, 300));
            for (auto& b : garbage) b = static_cast<std::uint8_t>(random.bounded(256));
            now += random.bounded(0, 80);
            for (const Received& item : line.receiver.feed(garbage, now)) {
                if (item.kind == Received::Kind::Frame) {
                    // The limits are the frames with LEN 0 and LEN 255: 6 + 0 = 6 and 6 + 255 =
                    // 261 bytes.
                    QVERIFY(item.bytes.size() >= 6 && item.bytes.size() <= 261);
                    QCOMPARE(item.bytes.front(), std::uint8_t(0x68));
                    QCOMPARE(item.bytes.back(), std::uint8_t(0x16));
                    line.board.answer(item.bytes);  // whatever it says, it must not break
                }
            }
        }
        // Once the line has been quiet for the gap, a request is understood.
        line.receiver.expire(now + kGapMs);
        // Random bytes may have formed a valid request that changed the ID or the relays, and the
        // reply expected below is that of a fresh board.
        line.board = Board{};
        line.now = now + kGapMs;
        line.out.clear();
        QCOMPARE(line.run({"68 01 A7 01 00 A7 16"}), QStringList{"68 01 00 02 FF FF 03 16"});
    }
}

void BoardAnswers::boardsOnOneBusAnswerOnlyTheirOwnId()
{
    BoardState first;
    first.id = 1;
    BoardBus bus(first, 2);
    FaultSwitches faults;

    const Answer on = bus.answer(bytesOf("68 02 A2 01 01 A0 16"), std::nullopt);
    QCOMPARE(hexOf(on.reply), QString("68 02 00 00 02 16"));
    // Reading back shows relay 0 on for board 2 (FE), while board 1 below still reads FF.
    QCOMPARE(hexOf(bus.answer(bytesOf("68 02 A7 01 00 A4 16"), std::nullopt).reply), QString("68 02 00 02 FF FE 01 16"));
    QCOMPARE(hexOf(bus.answer(bytesOf("68 01 A7 01 00 A7 16"), std::nullopt).reply), QString("68 01 00 02 FF FF 03 16"));
    QVERIFY(!bus.answer(bytesOf("68 03 A7 01 00 A5 16"), std::nullopt).addressed);

    // Typed commands go to the picked board; an ID not on the bus picks none.
    QCOMPARE(QString::fromStdString(bus.command("in 0 on", faults).text),
             QString("id=1 baud=9600 inputs=1000 relays=0000 version=V2.21"));
    // Typed commands and requests act on the same boards: the relay switched on over the line
    // above shows here as relays=1000.
    QCOMPARE(QString::fromStdString(bus.command("board 2", faults).text),
             QString("id=2 baud=9600 inputs=0000 relays=1000 version=V2.21"));
    QCOMPARE(QString::fromStdString(bus.command("in 3 on", faults).text),
             QString("id=2 baud=9600 inputs=0001 relays=1000 version=V2.21"));
    const CommandResult none = bus.command("board 7", faults);
    QVERIFY(!none.ok);
    // The failed pick leaves board 2 picked.
    QCOMPARE(bus.picked().state.id, std::uint8_t(2));
}

QTEST_APPLESS_MAIN(BoardAnswers)
#include "tst_board_answers.moc"
