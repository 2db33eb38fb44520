// One exchange over a scripted link: what counts as the reply on a shared
// line (only the IDs asked), and what ends the wait when none comes.
#include "exchange.h"
#include "protocol/frame_codec.h"
#include "testing/hex_bytes.h"

#include <QtTest>

#include <deque>

using namespace kestrova::cli;

namespace {

using kestrova::testing::bytes;
using kestrova::testing::hex;

// Hands out what the script says, one step per receive; "~" ends the wait
// (time-out), "^C" is an interrupt, "!" the link lost, anything else hex bytes.
class ScriptedLink : public Link {
public:
    // Copies the steps into a queue, so a receive can take the front one and the script runs in
    // the order written.
    explicit ScriptedLink(const QStringList& steps) : steps_(steps.begin(), steps.end()) {}

    // Logs the call and leaves the script alone: the steps stand for what arrives after the
    // request, not for stale input.
    void discardInput() override { log << "discard"; }
    bool send(std::span<const std::uint8_t> b, std::string& reason) override
    {
        log << QString::fromStdString("send " + hex(b.data(), b.size()));
        if (refuseSend) reason = "gone";
        return !refuseSend;
    }
    Received receive(Deadline) override
    {
        // A script that has run out acts like "~", so a wait that goes on past the last step still
        // ends. The deadline is ignored, and no real time passes here.
        if (steps_.empty()) return {Received::Kind::TimedOut, {}, {}};
        const QString step = steps_.front();
        steps_.pop_front();
        if (step == "~") return {Received::Kind::TimedOut, {}, {}};
        if (step == "^C") return {Received::Kind::Interrupted, {}, {}};
        if (step == "!") return {Received::Kind::Lost, {}, "hung up"};
        // A step may hold part of a frame or several frames, which lets the rows choose where the
        // chunks break.
        return {Received::Kind::Bytes, bytes(step.toStdString()), {}};
    }

    QStringList log;
    bool refuseSend = false;

private:
    std::deque<QString> steps_;
};

// The fifth byte is the XOR of the three after 68: 01^00^00 = 01 here, 02 and 05 in the next two.
const QString kId1Ok = "68 01 00 00 01 16";
const QString kId2Ok = "68 02 00 00 02 16";
const QString kId5Ok = "68 05 00 00 05 16";

}  // namespace

class CliExchangeTest : public QObject {
    Q_OBJECT
private slots:
    void onlyTheAddressedBoardsReplyCounts_data();
    void onlyTheAddressedBoardsReplyCounts();
    void inputLeftFromBeforeIsDroppedBeforeTheRequestGoesOut();
    void aSendThatFailsIsALostLink();
};

void CliExchangeTest::onlyTheAddressedBoardsReplyCounts_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("ids");  // the IDs whose reply counts
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("others");

    using O = Exchange::Outcome;
    // The outcome travels as an int because the column was added as int; the test casts its own
    // side the same way.
    QTest::newRow("own reply") << QStringList{kId1Ok} << QStringList{"1"} << int(O::Reply) << kId1Ok << 0;
    QTest::newRow("another ID first, then own")
        << QStringList{kId2Ok, kId1Ok} << QStringList{"1"} << int(O::Reply) << kId1Ok << 1;
    QTest::newRow("another ID and own in one chunk")
        << QStringList{kId2Ok + " " + kId1Ok} << QStringList{"1"} << int(O::Reply) << kId1Ok << 1;
    QTest::newRow("only another ID, then time-out")
        << QStringList{kId2Ok, "~"} << QStringList{"1"} << int(O::NoReply) << QString() << 1;
    // A set-id request may be answered under the old or the new ID, so 1 and 5 both count; the
    // frame from ID 2 is passed over and makes others 1.
    QTest::newRow("set-id: the new ID answers")
        << QStringList{kId2Ok, kId5Ok} << QStringList{"1", "5"} << int(O::Reply) << kId5Ok << 1;
    // An error status is still a reply: the outcome tells who answered, not whether the board
    // agreed.
    QTest::newRow("own reply with an error status")
        << QStringList{"68 01 83 00 82 16"} << QStringList{"1"} << int(O::Reply) << "68 01 83 00 82 16" << 0;
    // The checksum should be 01^00^00 = 01 but is 00, so the frame is neither a reply nor one from
    // another ID, and others stays 0.
    QTest::newRow("bad checksum, then time-out")
        << QStringList{"68 01 00 00 00 16", "~"} << QStringList{"1"} << int(O::NoReply) << QString() << 0;
    QTest::newRow("interrupted") << QStringList{"68 01 00", "^C"} << QStringList{"1"} << int(O::Interrupted)
                                 << QString() << 0;
    QTest::newRow("lost mid-reply") << QStringList{"68 01 00", "!"} << QStringList{"1"} << int(O::LinkLost)
                                    << QString() << 0;
}

void CliExchangeTest::onlyTheAddressedBoardsReplyCounts()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, ids);
    QFETCH(int, outcome);
    QFETCH(QString, reply);
    QFETCH(int, others);

    // The request bytes are the same in each row; answeringIds alone decides whose reply counts.
    Request request{bytes("68 01 A7 01 00 A7 16"), {}};
    for (const QString& id : ids) request.answeringIds.push_back(static_cast<std::uint8_t>(id.toInt()));
    ScriptedLink link(steps);
    const Exchange x = exchange(link, request, std::chrono::milliseconds(100));

    QCOMPARE(int(x.outcome), outcome);
    QCOMPARE(QString::fromStdString(hex(x.reply)), reply);
    QCOMPARE(int(x.otherIdReplies), others);
    if (x.outcome == Exchange::Outcome::LinkLost) QCOMPARE(x.reason, std::string("hung up"));
}

void CliExchangeTest::inputLeftFromBeforeIsDroppedBeforeTheRequestGoesOut()
{
    // The log keeps the order of calls. Discarding after the send could throw away a quick reply.
    ScriptedLink link({kId1Ok});
    exchange(link, {bytes("68 01 A7 01 00 A7 16"), {1}}, std::chrono::milliseconds(100));
    QCOMPARE(link.log, (QStringList{"discard", "send 68 01 A7 01 00 A7 16"}));
}

void CliExchangeTest::aSendThatFailsIsALostLink()
{
    // A valid reply is waiting in the script, so the test fails if the refused send is overlooked
    // and the reply read anyway.
    ScriptedLink link({kId1Ok});
    link.refuseSend = true;
    const Exchange x = exchange(link, {bytes("68 01 A7 01 00 A7 16"), {1}}, std::chrono::milliseconds(100));
    QCOMPARE(int(x.outcome), int(Exchange::Outcome::LinkLost));
    QCOMPARE(x.reason, std::string("gone"));
}

QTEST_APPLESS_MAIN(CliExchangeTest)
#include "tst_cli_exchange.moc"
