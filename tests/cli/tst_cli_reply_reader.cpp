// The incremental reply reader: a reply is handed out the moment its last
// byte is in, however the stream is cut; noise, broken candidates and stray
// start bytes never hide a reply that follows, and nothing grows without bound.
#include "protocol/frame_codec.h"
#include "testing/hex_bytes.h"
#include "protocol/reply_reader.h"

#include <QtTest>

using kestrova::protocol::ReplyReader;

namespace {

using kestrova::testing::Bytes;
using kestrova::testing::bytes;
using kestrova::testing::hex;

// A well-formed reply of ID 1 with LEN 255.
Bytes longestReply()
{
    // 255 is the highest LEN one byte can carry. The data holds no 0x68, so no second start byte
    // turns up in it.
    const Bytes data(255, 0x41);
    Bytes frame = kestrova::protocol::buildFrame(0x01, 0x00, data);
    return frame;
}

}  // namespace

class CliReplyReaderTest : public QObject {
    Q_OBJECT
private slots:
    void repliesComeOutWhenTheirLastByteIsIn_data();
    void repliesComeOutWhenTheirLastByteIsIn();
    void aReplyIsNotHandedOutBeforeItsLastByte();
    void theLongestReplyIsTakenWhole();
    void aFloodOfStartBytesHoldsNoMoreThanOneFrame();
    void resetForgetsAHalfReply();
};

void CliReplyReaderTest::repliesComeOutWhenTheirLastByteIsIn_data()
{
    // chunks: the stream as it arrives, chunks split at '|'.
    QTest::addColumn<QString>("chunks");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<int>("rejected");

    // Six bytes surround the data: start 68, ID, a third byte, LEN, checksum and end 16. The
    // checksum is the XOR of what lies between the start byte and itself, here 01^00^02^FF^FF =
    // 03.
    const QString state = "68 01 00 02 FF FF 03 16";
    QTest::newRow("whole in one chunk") << state << QStringList{state} << 0;
    QTest::newRow("byte by byte") << "68|01|00|02|FF|FF|03|16" << QStringList{state} << 0;
    QTest::newRow("cut before LEN") << "68 01 00|02 FF FF 03 16" << QStringList{state} << 0;
    QTest::newRow("noise before the start byte") << "00 16 FF 55|68 01 00 02 FF FF 03 16" << QStringList{state} << 0;
    // The stray 68 takes the real start byte as its third byte, reads LEN as 01 and ends after
    // seven bytes on FF instead of 16. The search must resume right behind the stray byte, because
    // the real reply begins inside the rejected candidate.
    QTest::newRow("stray start byte in noise, short LEN")
        << "68 33 68 01 00 02 FF FF 03 16" << QStringList{state} << 1;
    // The first candidate waits for 261 bytes and only 12 arrive. The reply inside it comes out
    // while it is still open, and a candidate that was not completed does not count as rejected.
    QTest::newRow("stray start byte claiming LEN 255")
        << "68 00 00 FF|68 01 00 02 FF FF 03 16" << QStringList{state} << 0;
    QTest::newRow("bad checksum") << "68 01 00 02 FF FF 04 16" << QStringList{} << 1;
    QTest::newRow("wrong end byte") << "68 01 00 02 FF FF 03 17" << QStringList{} << 1;
    QTest::newRow("bad one, then a good one")
        << "68 05 00 00 04 16 68 05 00 00 05 16" << QStringList{"68 05 00 00 05 16"} << 1;
    QTest::newRow("two replies in one chunk")
        << "68 02 00 00 02 16 68 01 00 00 01 16" << QStringList{"68 02 00 00 02 16", "68 01 00 00 01 16"} << 0;
    QTest::newRow("error reply") << "68 01 83 00 82 16" << QStringList{"68 01 83 00 82 16"} << 0;
    QTest::newRow("text line, no frame") << "4F 4B 0D 0A" << QStringList{} << 0;
}

void CliReplyReaderTest::repliesComeOutWhenTheirLastByteIsIn()
{
    QFETCH(QString, chunks);
    QFETCH(QStringList, frames);
    QFETCH(int, rejected);

    ReplyReader reader;
    QStringList got;
    for (const QString& chunk : chunks.split('|'))
        for (const auto& frame : reader.feed(bytes(chunk.toStdString()))) got << QString::fromStdString(hex(frame));

    QCOMPARE(got, frames);
    QCOMPARE(static_cast<int>(reader.rejectedCandidates()), rejected);
}

void CliReplyReaderTest::aReplyIsNotHandedOutBeforeItsLastByte()
{
    const Bytes reply = bytes("68 01 00 10 56 32 2E 32 31 00 00 00 00 00 00 00 00 00 00 00 58 16");
    ReplyReader reader;
    // Stops one short of the 22 bytes: by then the checksum 58 is in and only the end byte is
    // missing.
    for (std::size_t i = 0; i + 1 < reply.size(); ++i)
        QVERIFY2(reader.feed(std::span(&reply[i], 1)).empty(), qPrintable(QString("after byte %1").arg(i)));
    const auto frames = reader.feed(std::span(&reply.back(), 1));
    QCOMPARE(frames.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(hex(frames[0])), QString::fromStdString(hex(reply)));
    QCOMPARE(reader.heldBytes(), std::size_t{0});
}

void CliReplyReaderTest::theLongestReplyIsTakenWhole()
{
    // LEN 255: 261 bytes, more than a byte can count.
    const Bytes reply = longestReply();
    QCOMPARE(reply.size(), std::size_t{261});
    ReplyReader reader;
    QVERIFY(reader.feed(std::span(reply).first(260)).empty());
    const auto frames = reader.feed(std::span(reply).last(1));
    QCOMPARE(frames.size(), std::size_t{1});
    QCOMPARE(frames[0].size(), std::size_t{261});
}

void CliReplyReaderTest::aFloodOfStartBytesHoldsNoMoreThanOneFrame()
{
    ReplyReader reader;
    // A 68 in the flood opens a candidate with LEN 0x68 = 104, 110 bytes long. The XOR of the 107
    // bytes before its checksum is 68 again and matches, so only the end byte can turn it down.
    const Bytes flood(10000, 0x68);
    std::size_t most = 0;
    for (std::size_t i = 0; i < flood.size(); i += 97) {
        QVERIFY(reader.feed(std::span(flood).subspan(i, std::min<std::size_t>(97, flood.size() - i))).empty());
        most = std::max(most, reader.heldBytes());
    }
    // The bound is one longest frame plus the chunk just fed, 358 bytes. It must hold after each
    // feed, so the peak is compared and not the final value.
    QVERIFY2(most <= 261 + 97, qPrintable(QString::number(most)));
    // The reply after the flood still comes out.
    const auto frames = reader.feed(bytes(QString("00 ").repeated(110).toStdString() + "68 01 00 00 01 16"));
    // The 110 zero bytes complete what the flood left open: the last candidate with LEN 104 starts
    // four bytes before the flood's end and needs 106 more. It ends on 00, not 16, so the real
    // reply is the only frame.
    QCOMPARE(frames.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(hex(frames[0])), QString("68 01 00 00 01 16"));
}

void CliReplyReaderTest::resetForgetsAHalfReply()
{
    ReplyReader reader;
    QVERIFY(reader.feed(bytes("68 01 00 02 FF")).empty());
    reader.reset();
    // Joined to the five bytes before the reset, these three would complete a valid reply. Alone
    // they hold no start byte, so nothing is kept.
    QVERIFY(reader.feed(bytes("FF 03 16")).empty());
    QCOMPARE(reader.heldBytes(), std::size_t{0});
}

QTEST_APPLESS_MAIN(CliReplyReaderTest)
#include "tst_cli_reply_reader.moc"
