// TComm on the real Win32 backend, under Wine, against board-sim on a
// pseudo-terminal mapped as a two-digit COM port (comm_under_wine.py sets it
// up and names the port in KESTROVA_BOARD_COM). The component runs on the
// virtual clock; bytes over the line are real and awaited with deadlines.
// board-sim starts with IN1 and IN2 active and RLY0 on.
#include "links/comm/tcomm.h"
#include "links/link_control/comm_receive_source.h"
#include "platform/serial/com_port_names.h"
#include "platform/serial/port_access.h"
#include "platform/serial/windows_serial_device.h"
#include "protocol/active_link.h"
#include "protocol/command_transactions.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_assembly.h"
#include "testing/recording_view.h"
#include "testing/sim_platform.h"
#include "testing/wine_departures.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

using namespace kestrova;
using links::TComm;
using platform::SerialHandle;

namespace {

constexpr std::uint8_t kReadState = 0xA7;

std::string boardCom()
{
    const char* name = std::getenv("KESTROVA_BOARD_COM");
    return name ? name : "";
}

// The Win32 layer, with what the component asked of it written down.
class WatchedWin32Layer : public platform::WindowsSerialDeviceLayer {
public:
    SerialHandle open(const std::string& name, platform::SerialOpenError& error) override
    {
        lastOpened = WindowsSerialDeviceLayer::open(name, error);
        return lastOpened;
    }
    bool write(SerialHandle port, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override
    {
        writeSizes.push_back(count);
        return WindowsSerialDeviceLayer::write(port, data, count, written);
    }
    bool clearError(SerialHandle port, platform::CommStatus& status) override
    {
        ++queueQueries;
        return WindowsSerialDeviceLayer::clearError(port, status);
    }

    SerialHandle lastOpened = SerialHandle::None;
    std::vector<std::uint32_t> writeSizes;
    int queueQueries = 0;
};

// The protocol sends through the component, as the link control does with
// the serial port open.
class CommLink : public protocol::ActiveLink {
public:
    explicit CommLink(TComm& comm) : comm_(comm) {}
    bool isUp() override { return comm_.PortOpen(); }
    void send(std::vector<std::uint8_t>& frame) override
    {
        comm_.WriteCommData(frame.data(), static_cast<int>(frame.size()) - 1);
    }
    void setSerialBaudRate(int) override {}

private:
    TComm& comm_;
};

// The CPU time of this process so far (user and kernel).
double cpuSeconds()
{
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

class CommOnWin32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto number = platform::comNumberFromName(boardCom());
        if (!number) GTEST_SKIP() << "KESTROVA_BOARD_COM names no COM port (run through comm_under_wine.py)";
        comm.setCommPort(static_cast<links::TComPortNumber>(*number - 1));
        comm.setRThreshold(1);
        comm.OnReceiveData = [this](TComm&) {
            ++receiveEvents;
            assembly.Comm1ReceiveData(commSource);
        };
    }
    void TearDown() override { comm.setPortOpen(false); }

    // Opens as the link control does: the port, then 9600 8N1.
    void openAsTheConsole()
    {
        comm.setPortOpen(true);
        comm.setBaudRate(links::br9600);
        comm.setDataBits(links::DB8);
        comm.setStopBits(links::SB1);
        comm.setParity(links::TParity::None);
    }

    // Waits on the wall clock, without ticking the component, until the
    // driver holds count received bytes; false at the deadline.
    bool awaitQueued(std::uint32_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        platform::CommStatus status;
        while (std::chrono::steady_clock::now() < deadline) {
            if (layer.WindowsSerialDeviceLayer::clearError(layer.lastOpened, status) && status.inQueue >= count)
                return true;
            ::Sleep(1);
        }
        return false;
    }

    // Read State to board 1; the reply (8 bytes) waits in the driver's queue
    // until the component's next tick.
    void sendReadStateAndAwaitReply()
    {
        layer.writeSizes.clear();
        transactions.send_command(kReadState, 0);
        state.PendingCommand = kReadState;  // as the operator command does
        ASSERT_TRUE(awaitQueued(8)) << "no reply from board-sim on " << boardCom();
    }

    kestrova::testing::SimPlatform sim;
    WatchedWin32Layer layer;
    TComm comm{sim, layer};
    links::CommReceiveSource commSource{comm};
    kestrova::testing::RecordingConsoleView view;
    CommLink link{comm};
    protocol::ProtocolState state;
    protocol::CommandTransactions transactions{sim, view, link, state};
    protocol::ReceiveAssembly assembly{sim, state, transactions};
    int receiveEvents = 0;
};

TEST_F(CommOnWin32, OpensATwoDigitComWithTheConsolesLineSettingsAlone)
{
    openAsTheConsole();
    ASSERT_TRUE(comm.PortOpen());
    platform::LineSettings read;
    ASSERT_TRUE(layer.getLineSettings(layer.lastOpened, read));
    EXPECT_EQ(read.baudRate, 9600u);
    EXPECT_EQ(read.byteSize, 8);
    EXPECT_EQ(read.parity, platform::kParityNone);
    EXPECT_EQ(read.stopBits, platform::kStopBitsOne);
    // Binary alone: no handshaking either way, DTR and RTS held low.
    EXPECT_EQ(read.flags & ~wine::unreadableLineFlags(), platform::kLineBinary) << std::hex << read.flags;

    std::uint32_t lines = 0;
    EXPECT_EQ(layer.modemStatus(layer.lastOpened, lines), wine::modemLinesWork());
    EXPECT_EQ(layer.escape(layer.lastOpened, platform::EscapeFunction::ClrDtr), wine::modemLinesWork());

    // The port is this opener's alone.
    platform::WindowsSerialDeviceLayer second;
    platform::SerialOpenError error;
    const bool refused = second.open(boardCom(), error) == SerialHandle::None;
    EXPECT_EQ(refused, wine::secondOpenRefused());
    if (refused) {
        EXPECT_EQ(error.reason, platform::SerialOpenFailure::InUse);
        EXPECT_EQ(platform::openFailureText(error), "in use by another program");
    }

    // Each of the board's speeds reaches the driver as it is set.
    for (const auto& [rate, bps] : std::array<std::pair<links::TBaudRate, std::uint32_t>, 6>{
             {{links::br4800, 4800}, {links::br19200, 19200}, {links::br38400, 38400}, {links::br57600, 57600},
              {links::br115200, 115200}, {links::br9600, 9600}}}) {
        comm.setBaudRate(rate);
        ASSERT_TRUE(layer.getLineSettings(layer.lastOpened, read));
        EXPECT_EQ(read.baudRate, bps);
    }
}

TEST_F(CommOnWin32, ReadStateGoesByteByByteAndItsReplyIsSeenAtTheNextTickAndJudged)
{
    openAsTheConsole();
    sendReadStateAndAwaitReply();
    EXPECT_EQ(layer.writeSizes, std::vector<std::uint32_t>(7, 1)) << "one driver write per byte";

    // The reply has been queued for a while; the poll sees it at its tick, not before.
    const auto tickAt = TComm::kPollIntervalMs - sim.now() % TComm::kPollIntervalMs;
    sim.advance(tickAt - 1);
    EXPECT_EQ(receiveEvents, 0);
    sim.advance(1);
    EXPECT_EQ(receiveEvents, 1);

    sim.advance(300);  // the assembly judges the gathered reply
    EXPECT_EQ(view.status, "Read ok!");
    const std::array<bool, 8> boxes{false, true, true, false, true, false, false, false};
    EXPECT_EQ(view.stateBoxes, boxes);
}

TEST_F(CommOnWin32, ClosingAndReopeningGivesAFreshWorkingPort)
{
    openAsTheConsole();
    const SerialHandle first = layer.lastOpened;
    comm.setPortOpen(false);
    platform::CommStatus status;
    EXPECT_FALSE(layer.clearError(first, status)) << "a closed handle is refused";

    openAsTheConsole();
    ASSERT_TRUE(comm.PortOpen());
    sendReadStateAndAwaitReply();
    sim.advance(400);
    EXPECT_EQ(view.status, "Read ok!");
    EXPECT_TRUE(sim.messages.empty());
}

// Runs last: the launcher ends board-sim when asked.
TEST_F(CommOnWin32, ADeviceVanishingUnderTheOpenPortCostsNoCpuAndRaisesNoBoxes)
{
    openAsTheConsole();
    std::cout << "@end-board-sim" << std::endl;
    std::string answer;
    ASSERT_TRUE(std::getline(std::cin, answer) && answer == "ended") << "the launcher did not end board-sim";

    // Twenty ticks over two seconds of wall clock, as the window would run
    // them, with a frame sent on the way: the wall clock is paced here only
    // so that the CPU time has an interval to be measured over.
    const int queriesBefore = layer.queueQueries;
    double cpuBefore = cpuSeconds();
    // The meter itself must move, or a busy loop would pass unseen.
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cpuSeconds() == cpuBefore && std::chrono::steady_clock::now() < spinUntil) {
    }
    ASSERT_GT(cpuSeconds(), cpuBefore) << "GetProcessTimes does not move";
    cpuBefore = cpuSeconds();
    for (int tick = 0; tick < 20; ++tick) {
        ::Sleep(TComm::kPollIntervalMs);
        sim.advance(TComm::kPollIntervalMs);
        if (tick == 10) transactions.send_command(kReadState, 0);
    }
    const double cpu = cpuSeconds() - cpuBefore;
    std::cout << "cpu over 2 s with the device gone: " << cpu << " s; queue queries: "
              << layer.queueQueries - queriesBefore << std::endl;
    EXPECT_LT(cpu, 0.3);
    EXPECT_LE(layer.queueQueries - queriesBefore, 40) << "the poll asks twice a tick at most";
    EXPECT_TRUE(sim.messages.empty()) << "boxes: " << sim.messages.size();

    // Closing still works; opening again finds no device.
    comm.setPortOpen(false);
    EXPECT_FALSE(comm.PortOpen());
    try {
        comm.setPortOpen(true);
        ADD_FAILURE() << "the vanished port opened again";
    } catch (const links::ECommError& e) {
        EXPECT_STREQ(e.what(), "com open error！");
    }
    EXPECT_TRUE(sim.messages.empty());
}

}  // namespace
