// One exchange over a scripted link: what counts as the reply on a shared
// line (only the IDs asked), and what ends the wait when none comes.
#include "testing/hex_bytes.h"
#include "testing/table_rows.h"
#include "tools/board-client/exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using namespace kestrova::client;

namespace {

using kestrova::testing::bytes;
using kestrova::testing::hex;
using kestrova::testing::rowName;
using kestrova::testing::TableRow;

// Hands out what the script says, one step per receive; "~" ends the wait
// (time-out), "^C" is an interrupt, "!" the link lost, anything else hex bytes.
class ScriptedLink : public Link {
public:
    explicit ScriptedLink(const std::vector<std::string>& steps) : steps_(steps.begin(), steps.end()) {}

    // Only logged: the script keeps its steps, so the log shows when the call came.
    void discardInput() override { log.push_back("discard"); }
    bool send(std::span<const std::uint8_t> b, std::string& reason) override
    {
        log.push_back("send " + hex(b.data(), b.size()));
        if (refuseSend) reason = "gone";
        return !refuseSend;
    }
    // Uses up one step per call. An exhausted script times out at once, so a caller that keeps
    // asking still reaches an end. The deadline is ignored and the link itself never waits.
    Received receive(Deadline) override
    {
        if (steps_.empty()) return {Received::Kind::TimedOut, {}, {}};
        const std::string step = steps_.front();
        steps_.pop_front();
        if (step == "~") return {Received::Kind::TimedOut, {}, {}};
        if (step == "^C") return {Received::Kind::Interrupted, {}, {}};
        if (step == "!") return {Received::Kind::Lost, {}, "hung up"};
        return {Received::Kind::Bytes, bytes(step), {}};
    }

    std::vector<std::string> log;
    bool refuseSend = false;

private:
    std::deque<std::string> steps_;
};

// Good replies with status 00 and no data. The byte before the closing 16 is the XOR of ID, status
// and length, so for ID 2: 02 ^ 00 ^ 00 = 02.
const std::string kId1Ok = "68 01 00 00 01 16";
const std::string kId2Ok = "68 02 00 00 02 16";
const std::string kId5Ok = "68 05 00 00 05 16";

using O = Exchange::Outcome;

struct ExchangeRow : TableRow {
    std::vector<std::string> steps;
    std::vector<std::uint8_t> ids;  // the IDs whose reply counts
    O outcome;
    std::string reply;
    std::size_t others;
};

class OnlyTheAddressedBoardsReplyCounts : public ::testing::TestWithParam<ExchangeRow> {};

TEST_P(OnlyTheAddressedBoardsReplyCounts, onASharedLine)
{
    const ExchangeRow& row = GetParam();
    // The request bytes are the same in every row and address ID 1; only row.ids decides whose
    // reply counts, which is how the set-id row can accept ID 5.
    const Request request{bytes("68 01 A7 01 00 A7 16"), row.ids};
    ScriptedLink link(row.steps);
    const Exchange x = exchange(link, request, std::chrono::milliseconds(100));

    EXPECT_EQ(x.outcome, row.outcome);
    // Where a row's reply is "", this also checks that no partial bytes are handed back, such as
    // the 68 01 00 before an interrupt.
    EXPECT_EQ(hex(x.reply), row.reply);
    EXPECT_EQ(x.otherIdReplies, row.others);
    if (x.outcome == O::LinkLost) {
        EXPECT_EQ(x.reason, "hung up");
    }
}

// The bad checksum row carries 00 where 01 ^ 00 ^ 00 = 01 belongs; such a frame is neither the
// reply nor counted as another ID's. Status 83 still makes a Reply: the outcome tells whether the
// board answered, not whether it agreed.
INSTANTIATE_TEST_SUITE_P(
    BoardClientExchange, OnlyTheAddressedBoardsReplyCounts,
    ::testing::Values(
        ExchangeRow{{"own reply"}, {kId1Ok}, {1}, O::Reply, kId1Ok, 0},
        ExchangeRow{{"another ID first, then own"}, {kId2Ok, kId1Ok}, {1}, O::Reply, kId1Ok, 1},
        ExchangeRow{{"another ID and own in one chunk"}, {kId2Ok + " " + kId1Ok}, {1}, O::Reply, kId1Ok, 1},
        ExchangeRow{{"only another ID, then time-out"}, {kId2Ok, "~"}, {1}, O::NoReply, "", 1},
        ExchangeRow{{"set-id: the new ID answers"}, {kId2Ok, kId5Ok}, {1, 5}, O::Reply, kId5Ok, 1},
        ExchangeRow{{"own reply with an error status"}, {"68 01 83 00 82 16"}, {1}, O::Reply, "68 01 83 00 82 16", 0},
        ExchangeRow{{"bad checksum, then time-out"}, {"68 01 00 00 00 16", "~"}, {1}, O::NoReply, "", 0},
        ExchangeRow{{"interrupted"}, {"68 01 00", "^C"}, {1}, O::Interrupted, "", 0},
        ExchangeRow{{"lost mid-reply"}, {"68 01 00", "!"}, {1}, O::LinkLost, "", 0}),
    rowName);

TEST(BoardClientExchange, inputLeftFromBeforeIsDroppedBeforeTheRequestGoesOut)
{
    ScriptedLink link({kId1Ok});
    exchange(link, {bytes("68 01 A7 01 00 A7 16"), {1}}, std::chrono::milliseconds(100));
    // The whole log is compared, so a discard after the send, which could throw away a quick
    // reply, fails here, as does a second send.
    EXPECT_EQ(link.log, (std::vector<std::string>{"discard", "send 68 01 A7 01 00 A7 16"}));
}

TEST(BoardClientExchange, aSendThatFailsIsALostLink)
{
    ScriptedLink link({kId1Ok});
    // The script holds a good reply, so an exchange that went on to receive after the refused send
    // would not end as LinkLost.
    link.refuseSend = true;
    const Exchange x = exchange(link, {bytes("68 01 A7 01 00 A7 16"), {1}}, std::chrono::milliseconds(100));
    EXPECT_EQ(x.outcome, O::LinkLost);
    EXPECT_EQ(x.reason, "gone");
}

}  // namespace
