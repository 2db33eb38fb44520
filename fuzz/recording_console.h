/*
 * Lets protocol code run with its effects kept as plain data. The view's public fields supply the
 * operator's settings, and its setters overwrite a field or append to the log, while the link
 * keeps sent frames and rate changes in order. RecordingConsole joins both to a virtual clock and
 * one protocol state, shared by the command sender and the receive assembly.
 */
#pragma once
// A console without a window and without Qt: the protocol routines wired to a
// view and a link that only record, on the virtual-clock platform.
#include "testing/sim_platform.h"
#include "protocol/command_transactions.h"
#include "protocol/receive_assembly.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::fuzz {

// Texts the protocol never writes, so any change to them shows.
inline const std::string kEarlierStatus = "earlier status";
inline const std::string kEarlierReceived = "earlier reply";
inline const std::string kEarlierVersion = "earlier version";

class RecordingView : public protocol::ConsoleView {
public:
    int deviceIdValue = 1;
    int outTimeValue = 500;
    int newIdValue = 0;
    int baudChoiceValue = 1;

    int serialBaudChoice = 1;
    std::string status = kEarlierStatus;
    std::string sendData;
    std::string receivedData = kEarlierReceived;
    std::string versionText = kEarlierVersion;
    std::array<bool, 8> stateBoxes{};  // IN0..IN3, RLY0..RLY3
    std::vector<std::string> log;

    int deviceId() override { return deviceIdValue; }
    int outTime() override { return outTimeValue; }
    int newDeviceId() override { return newIdValue; }
    int baudChoice() override { return baudChoiceValue; }

    // Writes the field that deviceId() returns, so the next read sees the new ID; 255 is stored as
    // 254 and -1 as 0.
    void setDeviceId(int value) override { deviceIdValue = std::clamp(value, 0, 254); }
    void setSerialBaudChoice(int index) override { serialBaudChoice = index; }
    void setStatus(const std::string& text) override { status = text; }
    void setSendData(const std::string& text) override { sendData = text; }
    void setReceivedData(const std::string& text) override { receivedData = text; }
    void setVersionText(const std::string& text) override { versionText = text; }
    // An index outside 0 to 7 makes at() throw instead of writing past the array.
    void setStateBox(int index, bool ticked) override { stateBoxes.at(static_cast<std::size_t>(index)) = ticked; }
    void addLogLine(const std::string& text) override { log.push_back(text); }
};

class RecordingLink : public protocol::ActiveLink {
public:
    bool up = true;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<int> baudIndices;

    bool isUp() override { return up; }
    // Stores a copy, so later changes to the caller's frame leave the record as it was sent.
    void send(std::vector<std::uint8_t>& frame) override { sent.push_back(frame); }
    void setSerialBaudRate(int baudListIndex) override { baudIndices.push_back(baudListIndex); }
};

struct RecordingConsole {
    testing::SimPlatform platform;
    RecordingView view;
    RecordingLink link;
    protocol::ProtocolState state;
    // Members are built in declaration order: tx receives the four above it and rx receives tx, so
    // moving either up would pass objects not yet constructed.
    protocol::CommandTransactions tx{platform, view, link, state};
    protocol::ReceiveAssembly rx{platform, state, tx};

    // The operator command: send, then record the code.
    void command(std::uint8_t code, std::uint8_t data)
    {
        tx.send_command(code, data);
        state.PendingCommand = code;
    }
};

}  // namespace kestrova::fuzz
