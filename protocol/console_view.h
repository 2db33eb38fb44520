#pragma once
// What the protocol reads from and writes to the operator's window. The window
// realises it with its controls; tests realise it with plain fields.
// Every text is UTF-8.
#include <cstdint>
#include <string>

namespace kestrova::protocol {

// Where a log line comes from.
enum class LogKind : std::uint8_t {
    Sent,     // a frame sent to the board
    Reply,    // a reply that is a valid frame
    NoFrame,  // received data dumped as it is: no frame
};

class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // Spin-edit values: the text as an integer, the box's minimum when it is
    // none, not clamped.
    virtual int deviceId() = 0;       // "Device ID" (SpinEdit4)
    virtual int outTime() = 0;        // "Out time" (SpinEdit1)
    virtual int newDeviceId() = 0;    // new ID (sp)
    virtual int baudChoice() = 0;     // selected position of ComboBox1, -1 for none

    virtual void setDeviceId(int value) = 0;            // clamped by the box
    virtual void setSerialBaudChoice(int index) = 0;    // selected position of ComboBox3
    virtual void setStatus(const std::string& text) = 0;        // Label1
    virtual void setSendData(const std::string& text) = 0;      // Edit4
    virtual void setReceivedData(const std::string& text) = 0;  // Edit5
    virtual void setVersionText(const std::string& text) = 0;   // Label7
    // index 0..3: IN0..IN3 (CheckBox1..4), 4..7: RLY0..RLY3 (CheckBox5..8)
    virtual void setStateBox(int index, bool ticked) = 0;
    virtual void addLogLine(const std::string& text, LogKind kind) = 0;  // ListBox1's add-a-line
};

}  // namespace kestrova::protocol
