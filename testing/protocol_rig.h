#pragma once
// A console without a window and without Qt: the protocol as the window holds
// it (state, command transactions, receive assembly), wired to a view and a
// link that only record, on the virtual-clock platform, with both links'
// receive sides queued by hand. For protocol tests, fuzzers and benchmarks.
//
// QuietProtocolRig keeps only the last of each list (see Keep), for loops
// that must not grow.
#include "testing/receive_sources.h"
#include "testing/recording_view.h"
#include "testing/sim_platform.h"
#include "protocol/command_transactions.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_assembly.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace kestrova::testing {

template <Keep keep = Keep::Everything>
struct BasicProtocolRig {
    SimPlatform platform;
    BasicRecordingConsoleView<keep> view;
    BasicRecordingActiveLink<keep> link;
    protocol::ProtocolState state;
    protocol::CommandTransactions transactions{platform, view, link, state};
    protocol::ReceiveAssembly assembly{platform, state, transactions};
    QueuedSerialSource serial;
    QueuedTcpSource tcp{state};

    // Moves the virtual clock to absolute time t (ms).
    void at(std::int64_t t) { platform.advance(t - platform.now()); }

    // Leaves the bytes in RxBuffer as the assembly would have gathered them.
    void hold(std::span<const std::uint8_t> bytes)
    {
        std::copy(bytes.begin(), bytes.end(), state.RxBuffer.begin());
        state.RxCount = static_cast<int>(bytes.size());
    }

    // A poll tick of the serial component that finds these bytes queued.
    void serialChunk(std::span<const std::uint8_t> bytes)
    {
        serial.queue(bytes);
        assembly.Comm1ReceiveData(serial);
    }

    // These bytes arrive on the TCP connection and the socket reports them.
    void tcpChunk(std::span<const std::uint8_t> bytes)
    {
        tcp.arrive(bytes);
        assembly.ClientSocket1Read(tcp);
    }

    // The operator command: send, then record the code.
    void command(std::uint8_t code, std::uint8_t data = 0)
    {
        transactions.send_command(code, data);
        state.PendingCommand = code;
    }

    // The assembly timer's tick on that buffer: judge it, then empty it.
    void judge(std::span<const std::uint8_t> bytes)
    {
        hold(bytes);
        assembly.Timer2Timer();
    }
};

using ProtocolRig = BasicProtocolRig<Keep::Everything>;
using QuietProtocolRig = BasicProtocolRig<Keep::OnlyTheLast>;

}  // namespace kestrova::testing
