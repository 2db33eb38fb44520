#pragma once
// The protocol's surroundings for the micro-benchmarks: a console view that
// keeps only what the last call wrote (so nothing grows while a benchmark
// loops) and a link that is always up and sends nowhere. Timers run on the
// virtual clock, so a benchmark never waits.
#include "testing/sim_platform.h"
#include "protocol/active_link.h"
#include "protocol/command_transactions.h"
#include "protocol/console_view.h"
#include "protocol/protocol_state.h"
#include "protocol/receive_assembly.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::bench {

class QuietView : public protocol::ConsoleView {
public:
    int deviceId() override { return 1; }
    int outTime() override { return 500; }
    int newDeviceId() override { return 2; }
    int baudChoice() override { return 1; }
    void setDeviceId(int) override {}
    void setSerialBaudChoice(int) override {}
    void setStatus(const std::string& text) override { status = text; }
    void setSendData(const std::string&) override {}
    void setReceivedData(const std::string& text) override { received = text; }
    void setVersionText(const std::string&) override {}
    void setStateBox(int, bool) override {}
    void addLogLine(const std::string& text) override { lastLogLine = text; }

    std::string status;
    std::string received;
    std::string lastLogLine;
};

class NowhereLink : public protocol::ActiveLink {
public:
    bool isUp() override { return true; }
    void send(std::vector<std::uint8_t>&) override {}
    void setSerialBaudRate(int) override {}
};

// The protocol as the window holds it: state, transactions and assembly.
struct ProtocolRig {
    testing::SimPlatform platform;
    QuietView view;
    NowhereLink link;
    protocol::ProtocolState state;
    protocol::CommandTransactions transactions{platform, view, link, state};
    protocol::ReceiveAssembly assembly{platform, state, transactions};
};

}  // namespace kestrova::bench
