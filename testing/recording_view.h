#pragma once
// The protocol's surroundings as plain records: a console view that keeps what
// the protocol wrote and answers with what the operator set, and an active
// link that keeps every frame handed to it. Plain C++, for tests, fuzzers and
// benchmarks alike.
#include "protocol/active_link.h"
#include "protocol/console_view.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::testing {

class RecordingConsoleView : public protocol::ConsoleView {
public:
    // What the operator has set in the window.
    int deviceIdValue = 1;
    int outTimeValue = 500;
    int newIdValue = 0;
    int baudChoiceValue = 1;

    // What the protocol has written.
    int serialBaudChoice = 1;
    std::string status, sendData, receivedData, versionText;
    std::array<bool, 8> stateBoxes{};  // IN0..IN3, RLY0..RLY3
    std::vector<std::string> log;
    int logSelected = -1;

    int deviceId() override { return deviceIdValue; }
    int outTime() override { return outTimeValue; }
    int newDeviceId() override { return newIdValue; }
    int baudChoice() override { return baudChoiceValue; }

    void setDeviceId(int value) override { deviceIdValue = std::clamp(value, 0, 254); }
    void setSerialBaudChoice(int index) override { serialBaudChoice = index; }
    void setStatus(const std::string& text) override { status = text; }
    void setSendData(const std::string& text) override { sendData = text; }
    void setReceivedData(const std::string& text) override { receivedData = text; }
    void setVersionText(const std::string& text) override { versionText = text; }
    void setStateBox(int index, bool ticked) override { stateBoxes.at(static_cast<std::size_t>(index)) = ticked; }
    void addLogLine(const std::string& text) override
    {
        log.push_back(text);
        ++logSelected;  // the line below the selected one; line 0 the first time
    }
};

class RecordingActiveLink : public protocol::ActiveLink {
public:
    bool up = true;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<int> baudIndices;

    bool isUp() override { return up; }
    void send(std::vector<std::uint8_t>& frame) override { sent.push_back(frame); }
    void setSerialBaudRate(int baudListIndex) override { baudIndices.push_back(baudListIndex); }
};

}  // namespace kestrova::testing
