// The frame codec: request layout and checksum, the well-formed reply, and the
// two hex forms in which bytes are shown.
#include "protocol/frame_codec.h"
#include "protocol_fixture.h"

#include <QtTest>

using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

class FrameCodecTest : public QObject {
    Q_OBJECT
private slots:
    void aRequestCarriesStartIdCodeLenDataXorAndEnd_data();
    void aRequestCarriesStartIdCodeLenDataXorAndEnd();
    void aReplyIsWellFormedOnlyWhenAllFiveRulesHold_data();
    void aReplyIsWellFormedOnlyWhenAllFiveRulesHold();
    void hexTextSeparatesBytesWhileHexDumpEndsEveryByteWithASpace_data();
    void hexTextSeparatesBytesWhileHexDumpEndsEveryByteWithASpace();
};

void FrameCodecTest::aRequestCarriesStartIdCodeLenDataXorAndEnd_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("data");
    QTest::addColumn<QString>("expected");

    QTest::newRow("read state to device 1") << 1 << 0xA7 << 0x00 << "68 01 A7 01 00 A7 16";
    QTest::newRow("relays on to device 0") << 0 << 0xA2 << 0x0F << "68 00 A2 01 0F AC 16";
    QTest::newRow("set ID on device 254") << 254 << 0xA0 << 0x05 << "68 FE A0 01 05 5A 16";
}

void FrameCodecTest::aRequestCarriesStartIdCodeLenDataXorAndEnd()
{
    QFETCH(int, id);
    QFETCH(int, code);
    QFETCH(int, data);
    QFETCH(QString, expected);

    const std::uint8_t dataByte = static_cast<std::uint8_t>(data);
    const auto frame = buildFrame(static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(code), {&dataByte, 1});

    QCOMPARE(hex(frame), expected);
    QCOMPARE(qs(hexText(frame)), expected);
}

void FrameCodecTest::aReplyIsWellFormedOnlyWhenAllFiveRulesHold_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("wellFormed");

    QTest::newRow("LEN 0 reply") << "68 05 00 00 05 16" << true;
    QTest::newRow("read state reply") << "68 01 00 02 F6 FA 0F 16" << true;
    QTest::newRow("error reply") << "68 01 81 00 80 16" << true;
    QTest::newRow("wrong start byte") << "69 05 00 00 05 16" << false;
    QTest::newRow("wrong end byte") << "68 05 00 00 05 17" << false;
    QTest::newRow("bad checksum") << "68 05 00 00 04 16" << false;
    QTest::newRow("LEN asks for 8 bytes, 7 there") << "68 05 00 02 AA AD 16" << false;
    QTest::newRow("5 bytes, XOR zero") << "68 05 00 05 16" << false;
    QTest::newRow("start and end only") << "68 16" << false;
    QTest::newRow("nothing") << "" << false;
}

void FrameCodecTest::aReplyIsWellFormedOnlyWhenAllFiveRulesHold()
{
    QFETCH(QString, candidate);
    QFETCH(bool, wellFormed);

    QCOMPARE(isWellFormedReply(bytes(candidate)), wellFormed);
}

void FrameCodecTest::hexTextSeparatesBytesWhileHexDumpEndsEveryByteWithASpace_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("dump");

    QTest::newRow("request") << "68 01 A7 01 00 A7 16" << "68 01 A7 01 00 A7 16" << "68 01 A7 01 00 A7 16 ";
    QTest::newRow("line end") << "0D 0A" << "0D 0A" << "0D 0A ";
    QTest::newRow("one byte") << "05" << "05" << "05 ";
    QTest::newRow("letters, extremes") << "00 FF ab 9c" << "00 FF AB 9C" << "00 FF AB 9C ";
    QTest::newRow("nothing") << "" << "" << "";
}

void FrameCodecTest::hexTextSeparatesBytesWhileHexDumpEndsEveryByteWithASpace()
{
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(QString, dump);

    QCOMPARE(qs(hexText(bytes(input))), text);
    QCOMPARE(qs(hexDump(bytes(input))), dump);
}

QTEST_GUILESS_MAIN(FrameCodecTest)
#include "tst_frame_codec.moc"
