// Sending a command and the reply time-out it arms, on the virtual clock.
#include "protocol_fixture.h"

using namespace kestrova;
using namespace kestrova::protocol;
using namespace kestrova::protocol::test;

namespace {

// Follows a command from the view's fields through send_command to the link, the log and the reply
// time-out. Device ID and out time are taken from the view at the send; the frame goes out and is
// echoed, the old reply and status are emptied, and Timer1 is armed. Timer1 then shows "time out!"
// at each interval until a good reply stops it. With the link down a message box takes the place
// of the send, and Timer1 is left as it was. The times given to at() are absolute.
struct CommandRow : TableRow {
    int deviceId;
    std::uint8_t code, data;
    int outTime;
    const char* frame;
};

class ACommandIsLaidOutSentEchoedAndArmsTheTimeOut : public ::testing::TestWithParam<CommandRow> {};

TEST_P(ACommandIsLaidOutSentEchoedAndArmsTheTimeOut, sent)
{
    const CommandRow& row = GetParam();
    Console c;
    c.view.deviceIdValue = row.deviceId;
    c.view.outTimeValue = row.outTime;
    // Filled beforehand so that the checks below can tell a field emptied by the send from one
    // never written.
    c.view.status = "earlier status";
    c.view.receivedData = "earlier reply";

    c.transactions.send_command(row.code, row.data);

    ASSERT_EQ(c.link.sent.size(), 1u);
    EXPECT_EQ(hex(c.link.sent[0]), row.frame);
    EXPECT_EQ(c.view.sendData, row.frame);
    EXPECT_EQ(c.view.log, std::vector<std::string>{row.frame});
    EXPECT_EQ(c.view.logKinds, std::vector<LogKind>{LogKind::Sent});
    EXPECT_EQ(c.view.receivedData, "");
    EXPECT_EQ(c.view.status, "");
    EXPECT_TRUE(c.platform.messages.empty());

    c.at(row.outTime - 1);
    EXPECT_EQ(c.view.status, "");
    c.at(row.outTime);
    EXPECT_EQ(c.view.status, "time out!");
    // Emptied by hand so that the second check proves a new tick: with an out time of 500 the text
    // must come back at 1000.
    c.view.status.clear();
    c.at(2 * row.outTime);
    EXPECT_EQ(c.view.status, "time out!");
}

// The byte before 16 is the XOR of ID, code, LEN and data: FE, A0, 01 and 05 give 5A. ID 257 is
// 0x101 and goes out as 01.
INSTANTIATE_TEST_SUITE_P(
    CommandTransactions, ACommandIsLaidOutSentEchoedAndArmsTheTimeOut,
    ::testing::Values(
        CommandRow{{"read state to device 1"}, 1, 0xA7, 0x00, 500, "68 01 A7 01 00 A7 16"},
        CommandRow{{"relays on to device 0"}, 0, 0xA2, 0x0F, 100, "68 00 A2 01 0F AC 16"},
        CommandRow{{"set ID on device 254"}, 254, 0xA0, 0x05, 10000, "68 FE A0 01 05 5A 16"},
        CommandRow{{"device ID text beyond a byte: low 8 bits"}, 257, 0xA6, 0x00, 700, "68 01 A6 01 00 A6 16"}),
    rowName);

TEST(CommandTransactions, withNoLinkUpACommandShowsPleaseConnectFirstAndSendsNothing)
{
    Console c;
    c.link.up = false;
    c.view.status = "earlier status";
    c.view.sendData = "earlier frame";
    c.view.receivedData = "earlier reply";
    c.at(50);

    c.command(cmdReadState);

    ASSERT_EQ(c.platform.messages.size(), 1u);
    EXPECT_EQ(c.platform.messages[0].text, "Please connect first!");
    EXPECT_EQ(c.platform.messages[0].icon, platform::MessageIcon::None);
    EXPECT_TRUE(c.link.sent.empty());
    EXPECT_TRUE(c.view.log.empty());
    EXPECT_EQ(c.view.sendData, "");
    EXPECT_EQ(c.view.receivedData, "");
    EXPECT_EQ(c.view.status, "");  // emptied after the box all the same
    EXPECT_FALSE(c.transactions.Timer1.Enabled());

    c.at(20000);
    EXPECT_EQ(c.view.status, "");
}

TEST(CommandTransactions, anEarlierArmedTimeOutKeepsTickingThroughAPleaseConnectFirst)
{
    Console c;
    c.command(cmdReadState);  // t = 0, out time 500
    c.at(300);
    c.link.up = false;  // the operator closes the link

    // Refused at 300 while Timer1 counts from 0. The refusal neither stops nor restarts it, so the
    // tick stays at 500 instead of moving to 800.
    c.command(cmdReadVersion);

    EXPECT_EQ(c.platform.messages.size(), 1u);
    EXPECT_EQ(c.link.sent.size(), 1u);
    EXPECT_TRUE(c.transactions.Timer1.Enabled());
    c.at(499);
    EXPECT_EQ(c.view.status, "");
    c.at(500);  // one interval after the first send, not after the box
    EXPECT_EQ(c.view.status, "time out!");
    c.view.status.clear();
    c.at(1000);
    EXPECT_EQ(c.view.status, "time out!");
}

TEST(CommandTransactions, ticksAndJudgmentsAreHandledWhileThePleaseConnectFirstBoxIsOpen)
{
    Console c;
    c.command(cmdReadState);  // t = 0, out time 500
    c.at(200);
    c.link.up = false;

    std::string statusAfterFirstTick;
    // Runs inside send_command while the box is up, and moves the clock on from 200 to 800. The
    // chunk at 600 starts the assembly timer, whose judgment at 700 ticks the boxes and stops
    // Timer1 before send_command goes on to empty the status.
    c.platform.onMessageBox = [&](const kestrova::testing::SimPlatform::Message&) {
        c.at(600);  // the time-out ticks at 500 inside the box
        statusAfterFirstTick = c.view.status;
        c.serialChunk(bytes("68 01 00 02 F6 FA 0F 16"));
        c.at(800);  // the assembly timer ticks at 700 inside the box
    };
    c.transactions.send_command(cmdReadState, 0);

    ASSERT_EQ(c.platform.messages.size(), 1u);
    EXPECT_EQ(c.platform.messages[0].shownAt, 200);
    EXPECT_EQ(statusAfterFirstTick, "time out!");
    EXPECT_EQ(c.view.receivedData, "68 01 00 02 F6 FA 0F 16");
    // F6 has bits 0 and 3 clear, giving 1001 for the inputs; FA has bits 0 and 2 clear, giving
    // 1010 for the relays.
    EXPECT_EQ(tickedBoxes(c.view), "10011010");
    EXPECT_EQ(c.view.status, "");  // "Read ok!" emptied once the box closed
    EXPECT_FALSE(c.transactions.Timer1.Enabled());
    c.at(5000);
    EXPECT_EQ(c.view.status, "");
}

TEST(CommandTransactions, anErrorReplyIsReplacedByTimeOutAtTheNextTick)
{
    Console c;
    c.command(cmdRelaysOn, 0x0F);  // t = 0, out time 500
    c.at(200);

    // An error status is shown but leaves Timer1 running, so its text lasts only until the tick at
    // 500.
    c.judge(bytes("68 01 81 00 80 16"));

    EXPECT_EQ(c.view.status, "XOR Error!");
    c.at(499);
    EXPECT_EQ(c.view.status, "XOR Error!");
    c.at(500);
    EXPECT_EQ(c.view.status, "time out!");
}

TEST(CommandTransactions, theFirstTimeOutComesOneIntervalAfterTheSendWhenIdleBefore)
{
    Console c;
    c.at(333);
    c.command(cmdReadState);
    c.at(832);
    EXPECT_EQ(c.view.status, "");
    c.at(833);
    EXPECT_EQ(c.view.status, "time out!");

    // A reply stops it; the next send counts afresh from its own moment.
    c.at(900);
    // Had Timer1 not been stopped here, it would have gone on ticking at 1333 and 1833, and arming
    // it again with the same interval would not have moved that count.
    c.judge(bytes("68 01 00 02 F6 FA 0F 16"));
    c.at(1450);
    EXPECT_EQ(c.view.status, "Read ok!");
    c.command(cmdReadState);
    c.at(1949);
    EXPECT_EQ(c.view.status, "");
    c.at(1950);
    EXPECT_EQ(c.view.status, "time out!");
}

struct ReArmRow : TableRow {
    int firstOutTime, secondSendAt, secondOutTime, nextTimeOutAt;
};

class ReArmingKeepsTheCountUnlessTheOutTimeChanged : public ::testing::TestWithParam<ReArmRow> {};

TEST_P(ReArmingKeepsTheCountUnlessTheOutTimeChanged, nextTimeOut)
{
    const ReArmRow& row = GetParam();
    Console c;
    c.view.outTimeValue = row.firstOutTime;
    c.command(cmdReadState);
    c.at(row.secondSendAt);
    c.view.outTimeValue = row.secondOutTime;
    c.command(cmdReadState);
    // The second send empties the status, including a time-out shown by a tick at 500 before it.
    EXPECT_EQ(c.view.status, "");

    c.at(row.nextTimeOutAt - 1);
    EXPECT_EQ(c.view.status, "");
    c.at(row.nextTimeOutAt);
    EXPECT_EQ(c.view.status, "time out!");
    c.view.status.clear();
    c.at(row.nextTimeOutAt + row.secondOutTime);
    EXPECT_EQ(c.view.status, "time out!");
}

// The timer ignores an interval it already holds, so a send at 700 with 500 again leaves the tick
// at 1000; with 400 the count restarts and ends at 700 + 400 = 1100.
INSTANTIATE_TEST_SUITE_P(
    CommandTransactions, ReArmingKeepsTheCountUnlessTheOutTimeChanged,
    ::testing::Values(ReArmRow{{"unchanged, after a tick: one interval after that tick"}, 500, 700, 500, 1000},
                      ReArmRow{{"unchanged, before the first tick: still the first count"}, 500, 300, 500, 500},
                      ReArmRow{{"shorter: restarts at the send"}, 500, 700, 400, 1100},
                      ReArmRow{{"longer: restarts at the send"}, 500, 700, 800, 1500}),
    rowName);

}  // namespace
