// The board's facts as every program reads them: the six line speeds and their
// set-baud bytes, the active-low state bytes, the version text and the error
// statuses' words.
#include "protocol/board_data.h"
#include "protocol_fixture.h"

using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

namespace {

// Checks the conversions between the bytes on the line and the values the programs use. Rates and
// states go to bytes and back, so an index or bit order that differs between the two directions
// shows up; versions and statuses are only decoded. An unlisted rate, an index outside 0 to 5 or a
// state of fewer than two bytes must come back as an empty optional rather than as a default.
TEST(BoardData, theSixRatesAreTheSetBaudBytesZeroToFive)
{
    const std::uint32_t rates[] = {4800, 9600, 19200, 38400, 57600, 115200};
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(baudIndexOf(rates[index]), index) << rates[index];
        EXPECT_EQ(baudRateAt(index), rates[index]) << index;
    }
    EXPECT_EQ(kDefaultBaudRate, 9600u);
    // The last value is 9600 plus 2^32: cut to 32 bits it would become 9600 and be found at index
    // 1, so the lookup has to compare the whole 64-bit value.
    for (const std::int64_t other : {0LL, -9600LL, 1200LL, 14400LL, 56000LL, 230400LL, 9600LL + (1LL << 32)})
        EXPECT_EQ(baudIndexOf(other), std::nullopt) << other;
    EXPECT_EQ(baudRateAt(-1), std::nullopt);
    EXPECT_EQ(baudRateAt(6), std::nullopt);
}

struct StateRow : TableRow {
    const char* data;
    std::array<bool, 4> inputs, relays;
};

class TheStateBytesAreActiveLow : public ::testing::TestWithParam<StateRow> {};

TEST_P(TheStateBytesAreActiveLow, decoded)
{
    const StateRow& row = GetParam();
    const auto state = decodeState(bytes(row.data));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->inputs, row.inputs);
    EXPECT_EQ(state->relays, row.relays);
}

// A clear bit means on: FE is 1111 1110, so bit 0 gives IN0, and F5 is 1111 0101, so bits 1 and 3
// give RLY1 and RLY3. Empty braces stand for four times false.
INSTANTIATE_TEST_SUITE_P(
    BoardData, TheStateBytesAreActiveLow,
    ::testing::Values(StateRow{{"nothing active, nothing on"}, "FF FF", {}, {}},
                      StateRow{{"IN0 active"}, "FE FF", {true, false, false, false}, {}},
                      StateRow{{"RLY3 and RLY1 on"}, "FF F5", {}, {false, true, false, true}},
                      StateRow{{"upper bits count not"}, "0F 00", {}, {true, true, true, true}},
                      StateRow{{"bytes after the second count not"}, "F0 FF 00", {true, true, true, true}, {}}),
    rowName);

TEST(BoardData, aStateNeedsTwoBytesAndEncodesAsTheBoardSendsIt)
{
    EXPECT_EQ(decodeState(bytes("FF")), std::nullopt);
    EXPECT_EQ(decodeState(Bytes{}), std::nullopt);
    // Runs through all 256 pairs of low nibbles. Inputs 5 (0101), for example, are sent as FA: the
    // low nibble inverted, the upper one all ones.
    for (unsigned inputs = 0; inputs < 16; ++inputs)
        for (unsigned relays = 0; relays < 16; ++relays) {
            const auto data = encodeState(static_cast<std::uint8_t>(inputs), static_cast<std::uint8_t>(relays));
            ASSERT_EQ(data[0] & 0xF0, 0xF0);
            ASSERT_EQ(data[1] & 0xF0, 0xF0);
            const BoardState state = decodeState(data[0], data[1]);
            for (unsigned n = 0; n < 4; ++n) {
                ASSERT_EQ(state.inputs[n], ((inputs >> n) & 1u) != 0);
                ASSERT_EQ(state.relays[n], ((relays >> n) & 1u) != 0);
            }
        }
}

TEST(BoardData, theVersionIsTheLatin1TextBeforeTheFirstZero)
{
    EXPECT_EQ(decodeVersion(bytes("56 32 2E 32 31 00 41 42")), "V2.21");
    // Each byte is one Latin-1 character written as UTF-8, so B5 becomes C2 B5 and FF becomes C3
    // BF.
    EXPECT_EQ(decodeVersion(bytes("56 B5 FF")), "V\xC2\xB5\xC3\xBF");
    EXPECT_EQ(decodeVersion(bytes("00 41")), "");
    EXPECT_EQ(decodeVersion(Bytes{}), "");
}

TEST(BoardData, errorStatusesHaveTheBoardsWords)
{
    EXPECT_STREQ(boardErrorText(0x80), "Length Error!");
    EXPECT_STREQ(boardErrorText(0x81), "XOR Error!");
    EXPECT_STREQ(boardErrorText(0x82), "Invalid Command!");
    EXPECT_STREQ(boardErrorText(0x83), "Parameter Error!");
    EXPECT_EQ(boardErrorText(0x00), nullptr);
    EXPECT_EQ(boardErrorText(0x84), nullptr);
    EXPECT_EQ(statusText(0x83), "Parameter Error!");
    EXPECT_EQ(statusText(0x85), "unknown status 0x85");
    EXPECT_EQ(statusText(0x00), "unknown status 0x00");
}

}  // namespace
