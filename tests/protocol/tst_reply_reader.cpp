// The incremental reply reader: a reply is handed out the moment its last
// byte is in, however the stream is cut; noise, broken candidates and stray
// start bytes never hide a reply that follows, and nothing grows without bound.
#include "protocol/frame_codec.h"
#include "protocol/reply_reader.h"
#include "testing/hex_bytes.h"
#include "testing/table_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using kestrova::protocol::ReplyReader;

namespace {

using kestrova::testing::Bytes;
using kestrova::testing::bytes;
using kestrova::testing::hex;
using kestrova::testing::rowName;
using kestrova::testing::TableRow;

// A well-formed reply of ID 1 with LEN 255.
Bytes longestReply()
{
    // Six bytes surround the 255 data bytes: start, ID, the 0x00 byte, LEN, checksum and end, 261
    // in all. 0x41 is neither the start byte 0x68 nor the end byte 0x16.
    const Bytes data(255, 0x41);
    Bytes frame = kestrova::protocol::buildFrame(0x01, 0x00, data);
    return frame;
}

// The byte before the closing 16 is the XOR of everything from the ID to the last data byte:
// 01^00^02^FF^FF = 03, where a plain sum would give 01.
constexpr const char* kState = "68 01 00 02 FF FF 03 16";

struct ReaderRow : TableRow {
    std::string chunks;  // the stream as it arrives, chunks split at '|'
    std::vector<std::string> frames;
    // Candidates that were complete and then failed; one still waiting for bytes is not counted.
    std::size_t rejected;
};

class RepliesComeOutWhenTheirLastByteIsIn : public ::testing::TestWithParam<ReaderRow> {};

TEST_P(RepliesComeOutWhenTheirLastByteIsIn, whateverTheCuts)
{
    const ReaderRow& row = GetParam();
    ReplyReader reader;
    std::vector<std::string> got;
    std::size_t from = 0;
    for (;;) {
        const std::size_t cut = row.chunks.find('|', from);
        // On the last chunk cut is npos, so the length exceeds what remains and substr stops at
        // the end of the string. That tail has no '|' behind it, so the loop may break only after
        // feeding it.
        for (const auto& frame : reader.feed(bytes(row.chunks.substr(from, cut - from)))) got.push_back(hex(frame));
        if (cut == std::string::npos) break;
        from = cut + 1;
    }
    EXPECT_EQ(got, row.frames);
    EXPECT_EQ(reader.rejectedCandidates(), row.rejected);
}

// In the short LEN row the first 68 reads as a frame with LEN 01 whose end byte is FF, not 16: it
// is rejected and the second 68 gets its turn. In the LEN 255 row the stray 68 needs 261 bytes and
// only 12 arrive; the reply must come out while that candidate is still open, hence 0 rejected.
INSTANTIATE_TEST_SUITE_P(CliReplyReader, RepliesComeOutWhenTheirLastByteIsIn, ::testing::Values(
    ReaderRow{{"whole in one chunk"}, kState, {kState}, 0},
    ReaderRow{{"byte by byte"}, "68|01|00|02|FF|FF|03|16", {kState}, 0},
    ReaderRow{{"cut before LEN"}, "68 01 00|02 FF FF 03 16", {kState}, 0},
    ReaderRow{{"noise before the start byte"}, "00 16 FF 55|68 01 00 02 FF FF 03 16", {kState}, 0},
    ReaderRow{{"stray start byte in noise, short LEN"}, "68 33 68 01 00 02 FF FF 03 16", {kState}, 1},
    ReaderRow{{"stray start byte claiming LEN 255"}, "68 00 00 FF|68 01 00 02 FF FF 03 16", {kState}, 0},
    ReaderRow{{"bad checksum"}, "68 01 00 02 FF FF 04 16", {}, 1},
    ReaderRow{{"wrong end byte"}, "68 01 00 02 FF FF 03 17", {}, 1},
    ReaderRow{{"bad one, then a good one"}, "68 05 00 00 04 16 68 05 00 00 05 16", {"68 05 00 00 05 16"}, 1},
    ReaderRow{{"two replies in one chunk"}, "68 02 00 00 02 16 68 01 00 00 01 16", {"68 02 00 00 02 16", "68 01 00 00 01 16"}, 0},
    ReaderRow{{"error reply"}, "68 01 83 00 82 16", {"68 01 83 00 82 16"}, 0},
    ReaderRow{{"text line, no frame"}, "4F 4B 0D 0A", {}, 0}), rowName);

TEST(CliReplyReader, aReplyIsNotHandedOutBeforeItsLastByte)
{
    const Bytes reply = bytes("68 01 00 10 56 32 2E 32 31 00 00 00 00 00 00 00 00 00 00 00 58 16");
    ReplyReader reader;
    for (std::size_t i = 0; i + 1 < reply.size(); ++i)
        ASSERT_TRUE(reader.feed(std::span(&reply[i], 1)).empty()) << "after byte " << i;
    const auto frames = reader.feed(std::span(&reply.back(), 1));
    ASSERT_EQ(frames.size(), std::size_t{1});
    EXPECT_EQ(hex(frames[0]), hex(reply));
    EXPECT_EQ(reader.heldBytes(), std::size_t{0});
}

TEST(CliReplyReader, theLongestReplyIsTakenWhole)
{
    // LEN 255: 261 bytes, more than a byte can count.
    const Bytes reply = longestReply();
    ASSERT_EQ(reply.size(), std::size_t{261});
    ReplyReader reader;
    EXPECT_TRUE(reader.feed(std::span(reply).first(260)).empty());
    const auto frames = reader.feed(std::span(reply).last(1));
    ASSERT_EQ(frames.size(), std::size_t{1});
    EXPECT_EQ(frames[0].size(), std::size_t{261});
}

TEST(CliReplyReader, aFloodOfStartBytesHoldsNoMoreThanOneFrame)
{
    ReplyReader reader;
    const Bytes flood(10000, 0x68);
    std::size_t most = 0;
    for (std::size_t i = 0; i < flood.size(); i += 97) {
        ASSERT_TRUE(reader.feed(std::span(flood).subspan(i, std::min<std::size_t>(97, flood.size() - i))).empty());
        most = std::max(most, reader.heldBytes());
    }
    // Inside the flood a candidate reads LEN 0x68 = 104, so it is 110 bytes long and fails at its
    // end byte, 68 instead of 16. The bound is looser: the longest frame plus one chunk of 97.
    EXPECT_LE(most, std::size_t{261 + 97});
    // The reply after the flood still comes out.
    std::string noise;
    // The flood's tail can still hold open candidates of up to 110 bytes; this much noise makes
    // each of them end before the reply starts.
    for (int i = 0; i < 110; ++i) noise += "00 ";
    const auto frames = reader.feed(bytes(noise + "68 01 00 00 01 16"));
    ASSERT_EQ(frames.size(), std::size_t{1});
    EXPECT_EQ(hex(frames[0]), "68 01 00 00 01 16");
}

TEST(CliReplyReader, resetForgetsAHalfReply)
{
    ReplyReader reader;
    EXPECT_TRUE(reader.feed(bytes("68 01 00 02 FF")).empty());
    reader.reset();
    // These bytes would complete the frame begun above; after reset() they are noise without a
    // start byte, so none is held.
    EXPECT_TRUE(reader.feed(bytes("FF 03 16")).empty());
    EXPECT_EQ(reader.heldBytes(), std::size_t{0});
}

}  // namespace
