// The frame codec: request layout and checksum, the well-formed reply, and the
// two hex forms in which bytes are shown.
#include "protocol/frame_codec.h"
#include "protocol_fixture.h"

using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

namespace {

// Checks the codec from both sides: a request is built from its parts and compared as hex text, a
// reply is given as hex text and judged whole. Both share one layout: start byte 68, ID, code or
// status, LEN, the data, checksum and end byte 16, so a frame is LEN + 6 bytes long. The checksum
// is the XOR of everything between the start byte and itself. The last table compares the two
// forms in which bytes are shown.
struct RequestRow : TableRow {
    std::uint8_t id, code, data;
    const char* expected;
};

class ARequestCarriesStartIdCodeLenDataXorAndEnd : public ::testing::TestWithParam<RequestRow> {};

TEST_P(ARequestCarriesStartIdCodeLenDataXorAndEnd, laidOut)
{
    const RequestRow& row = GetParam();
    // One data byte, passed as pointer and count, so LEN is 01 in each row.
    const auto frame = buildFrame(row.id, row.code, {&row.data, 1});

    EXPECT_EQ(hex(frame), row.expected);
    // The codec's own text form must agree with the test helper's.
    EXPECT_EQ(hexText(frame), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    FrameCodec, ARequestCarriesStartIdCodeLenDataXorAndEnd,
    ::testing::Values(RequestRow{{"read state to device 1"}, 1, 0xA7, 0x00, "68 01 A7 01 00 A7 16"},
                      RequestRow{{"relays on to device 0"}, 0, 0xA2, 0x0F, "68 00 A2 01 0F AC 16"},
                      RequestRow{{"set ID on device 254"}, 254, 0xA0, 0x05, "68 FE A0 01 05 5A 16"}),
    rowName);

struct CandidateRow : TableRow {
    const char* candidate;
    bool wellFormed;
};

class AReplyIsWellFormedOnlyWhenAllFiveRulesHold : public ::testing::TestWithParam<CandidateRow> {};

TEST_P(AReplyIsWellFormedOnlyWhenAllFiveRulesHold, judged)
{
    EXPECT_EQ(isWellFormedReply(bytes(GetParam().candidate)), GetParam().wellFormed);
}

// LEN 2 calls for 8 bytes, so the 7-byte row fails by its length alone: its checksum AD is right
// for 05, 00, 02 and AA. Six bytes, with LEN 0, are the least a frame can have.
INSTANTIATE_TEST_SUITE_P(FrameCodec, AReplyIsWellFormedOnlyWhenAllFiveRulesHold,
                         ::testing::Values(CandidateRow{{"LEN 0 reply"}, "68 05 00 00 05 16", true},
                                           CandidateRow{{"read state reply"}, "68 01 00 02 F6 FA 0F 16", true},
                                           CandidateRow{{"error reply"}, "68 01 81 00 80 16", true},
                                           CandidateRow{{"wrong start byte"}, "69 05 00 00 05 16", false},
                                           CandidateRow{{"wrong end byte"}, "68 05 00 00 05 17", false},
                                           CandidateRow{{"bad checksum"}, "68 05 00 00 04 16", false},
                                           CandidateRow{{"LEN asks for 8 bytes, 7 there"}, "68 05 00 02 AA AD 16",
                                                        false},
                                           CandidateRow{{"5 bytes, XOR zero"}, "68 05 00 05 16", false},
                                           CandidateRow{{"start and end only"}, "68 16", false},
                                           CandidateRow{{"nothing"}, "", false}),
                         rowName);

struct HexFormRow : TableRow {
    const char* input;
    const char* text;
    const char* dump;
};

class HexTextSeparatesBytesWhileHexDumpEndsEveryByteWithASpace : public ::testing::TestWithParam<HexFormRow> {};

TEST_P(HexTextSeparatesBytesWhileHexDumpEndsEveryByteWithASpace, shown)
{
    EXPECT_EQ(hexText(bytes(GetParam().input)), GetParam().text);
    EXPECT_EQ(hexDump(bytes(GetParam().input)), GetParam().dump);
}

// For n bytes hexText gives 3n - 1 characters and hexDump 3n; for none, both give an empty text.
// Small letters in the input come out as capitals, since the bytes between carry no case.
INSTANTIATE_TEST_SUITE_P(
    FrameCodec, HexTextSeparatesBytesWhileHexDumpEndsEveryByteWithASpace,
    ::testing::Values(
        HexFormRow{{"request"}, "68 01 A7 01 00 A7 16", "68 01 A7 01 00 A7 16", "68 01 A7 01 00 A7 16 "},
        HexFormRow{{"line end"}, "0D 0A", "0D 0A", "0D 0A "},
        HexFormRow{{"one byte"}, "05", "05", "05 "},
        HexFormRow{{"letters, extremes"}, "00 FF ab 9c", "00 FF AB 9C", "00 FF AB 9C "},
        HexFormRow{{"nothing"}, "", "", ""}),
    rowName);

}  // namespace
