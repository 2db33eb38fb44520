#pragma once
// A serial driver for tests: the bytes it will have received, its line errors
// and modem lines are scripted, any call can be made to fail, and every call is
// recorded with its arguments.
#include "platform/serial/serial_device.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kestrova::testing {

// The doubles stand in for the host's services and speak their types.
using namespace platform;

class FakeSerialDeviceLayer : public SerialDeviceLayer {
public:
    enum class Call {
        Open, SetupQueues, Purge, GetLineSettings, SetLineSettings, Write, Read, ClearError, ModemStatus, Escape, Close
    };

    struct Record {
        Call call;
        SerialHandle port = SerialHandle::None;
        std::string name{};               // Open: the port name
        std::uint32_t arg = 0;            // SetupQueues: input size; Purge: flags; Write/Read: count; Escape: function
        std::uint32_t arg2 = 0;           // SetupQueues: output size
        std::vector<std::uint8_t> bytes{};  // Write: the bytes passed
        LineSettings settings{};          // SetLineSettings: the record passed
        bool succeeded = false;
    };

    // --- the script ---
    std::deque<std::uint8_t> receiveQueue;  // bytes received and not yet read
    std::uint32_t pendingErrors = 0;        // reported and cleared by the next clearError
    std::uint32_t modemLines = 0;           // kModem... bits
    LineSettings driverSettings;            // reported by getLineSettings; replaced by a successful set
    // Why a failing open refuses; a name this layer holds open is refused as in use.
    SerialOpenError openRefusal{SerialOpenFailure::NoSuchDevice, "No such file or directory"};

    void receive(std::initializer_list<std::uint8_t> bytes) { receiveQueue.insert(receiveQueue.end(), bytes); }
    void receive(std::size_t count, std::uint8_t value) { receiveQueue.insert(receiveQueue.end(), count, value); }

    // Every later call of that kind fails (and changes nothing) until cleared.
    void failCall(Call call, bool fails = true);
    // A device pulled away: every call on an open port fails from now on.
    void failEveryCall();

    // Runs at the start of every call, before it is carried out.
    std::function<void(Call)> onCall;

    // --- the record ---
    std::vector<Record> calls;
    std::vector<std::uint8_t> sent;  // every byte a successful write took, in order

    int count(Call call) const;
    std::vector<Record> callsOf(Call call) const;
    bool isOpen(SerialHandle port) const { return open_.count(port) != 0; }

    // SerialDeviceLayer
    SerialHandle open(const std::string& name, SerialOpenError& error) override;
    bool setupQueues(SerialHandle port, std::uint32_t inputSize, std::uint32_t outputSize) override;
    bool purge(SerialHandle port, std::uint32_t flags) override;
    bool getLineSettings(SerialHandle port, LineSettings& settings) override;
    bool setLineSettings(SerialHandle port, const LineSettings& settings) override;
    bool write(SerialHandle port, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) override;
    bool read(SerialHandle port, std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) override;
    bool clearError(SerialHandle port, CommStatus& status) override;
    bool modemStatus(SerialHandle port, std::uint32_t& status) override;
    bool escape(SerialHandle port, EscapeFunction function) override;
    bool close(SerialHandle port) override;

private:
    // Records the call and says whether it may go ahead.
    bool begin(Record record);

    std::set<Call> failing_;
    bool everyCallFails_ = false;
    std::map<SerialHandle, std::string> open_;  // handle -> port name
    std::uintptr_t nextHandle_ = 0x100;
};

}  // namespace kestrova::testing
