#pragma once
// The protocol's surroundings as plain records: a console view that keeps what
// the protocol wrote and answers with what the operator set, and an active
// link that keeps every frame handed to it. Plain C++, for tests, fuzzers and
// benchmarks alike.
//
// Keep::OnlyTheLast makes the lists (log lines, frames sent, rate changes)
// hold only their latest entry, overwritten in place, so nothing grows and
// nothing is allocated while a benchmark loops. It is chosen when the record
// is compiled: the everything-kept record pays nothing for it.
#include "protocol/active_link.h"
#include "protocol/console_view.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::testing {

enum class Keep { Everything, OnlyTheLast };

// Adds value to the list, or writes it over the list's one entry.
template <Keep keep, typename T>
void record(std::vector<T>& list, const T& value)
{
    if constexpr (keep == Keep::Everything)
        list.push_back(value);
    else if (list.empty())
        list.push_back(value);
    else
        list.back() = value;
}

template <Keep keep = Keep::Everything>
class BasicRecordingConsoleView : public protocol::ConsoleView {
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
    std::vector<protocol::LogKind> logKinds;  // each log line's kind, beside it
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
    void addLogLine(const std::string& text, protocol::LogKind kind) override
    {
        record<keep>(log, text);
        record<keep>(logKinds, kind);
        // The line below the selected one; line 0 the first time (and always,
        // when only the last line is kept).
        if constexpr (keep == Keep::Everything)
            ++logSelected;
        else
            logSelected = 0;
    }
};

template <Keep keep = Keep::Everything>
class BasicRecordingActiveLink : public protocol::ActiveLink {
public:
    bool up = true;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<int> baudIndices;

    bool isUp() override { return up; }
    void send(std::vector<std::uint8_t>& frame) override { record<keep>(sent, frame); }
    void setSerialBaudRate(int baudListIndex) override { record<keep>(baudIndices, baudListIndex); }
};

using RecordingConsoleView = BasicRecordingConsoleView<Keep::Everything>;
using RecordingActiveLink = BasicRecordingActiveLink<Keep::Everything>;

}  // namespace kestrova::testing
