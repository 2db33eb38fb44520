/*
 * Imitates a serial driver in memory. Each device call hands a record to begin, which runs the
 * test's hook, decides whether the call may proceed and logs it. Work follows only on success, so
 * a refused call leaves the queue and settings alone. A port must be opened first, since begin
 * turns down other calls on unknown handles. All ports share one receive queue, one settings
 * record and one list of sent bytes.
 */
#include "testing/fake_serial_device.h"

#include <algorithm>

namespace kestrova::testing {

void FakeSerialDeviceLayer::failCall(Call call, bool fails)
{
    if (fails)
        failing_.insert(call);
    else
        failing_.erase(call);
}

void FakeSerialDeviceLayer::failEveryCall() { everyCallFails_ = true; }

int FakeSerialDeviceLayer::count(Call call) const
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [call](const Record& r) { return r.call == call; }));
}

std::vector<FakeSerialDeviceLayer::Record> FakeSerialDeviceLayer::callsOf(Call call) const
{
    std::vector<Record> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [call](const Record& r) { return r.call == call; });
    return out;
}

bool FakeSerialDeviceLayer::begin(Record record)
{
    // The hook runs before the verdict, so a failCall made inside it already applies to this call.
    if (onCall) onCall(record.call);
    const bool handleOk = record.call == Call::Open || isOpen(record.port);
    record.succeeded = handleOk && !everyCallFails_ && failing_.count(record.call) == 0;
    calls.push_back(std::move(record));
    return calls.back().succeeded;
}

SerialHandle FakeSerialDeviceLayer::open(const std::string& name, SerialOpenError& error)
{
    const bool taken = std::any_of(open_.begin(), open_.end(), [&](const auto& entry) { return entry.second == name; });
    if (!begin({.call = Call::Open, .name = name}) || taken) {
        // begin may have logged success for a name that is merely taken, so the logged result is
        // corrected here.
        calls.back().succeeded = false;
        // A taken name reports InUse even when a scripted failure applies as well.
        error = taken ? SerialOpenError{SerialOpenFailure::InUse, {}} : openRefusal;
        return SerialHandle::None;
    }
    // Handles count up from 0x100 and aren't reused, so a closed port's old handle stays invalid
    // after its name is reopened.
    const auto handle = static_cast<SerialHandle>(nextHandle_++);
    open_[handle] = name;
    calls.back().port = handle;
    return handle;
}

bool FakeSerialDeviceLayer::setupQueues(SerialHandle port, std::uint32_t inputSize, std::uint32_t outputSize)
{
    return begin({.call = Call::SetupQueues, .port = port, .arg = inputSize, .arg2 = outputSize});
}

bool FakeSerialDeviceLayer::purge(SerialHandle port, std::uint32_t flags)
{
    if (!begin({.call = Call::Purge, .port = port, .arg = flags})) return false;
    if (flags & kPurgeRxClear) receiveQueue.clear();
    return true;
}

bool FakeSerialDeviceLayer::getLineSettings(SerialHandle port, LineSettings& settings)
{
    if (!begin({.call = Call::GetLineSettings, .port = port})) return false;
    settings = driverSettings;
    return true;
}

bool FakeSerialDeviceLayer::setLineSettings(SerialHandle port, const LineSettings& settings)
{
    if (!begin({.call = Call::SetLineSettings, .port = port, .settings = settings})) return false;
    driverSettings = settings;
    return true;
}

bool FakeSerialDeviceLayer::write(SerialHandle port, const std::uint8_t* data, std::uint32_t count,
                                  std::uint32_t& written)
{
    // Copied first so that even a refused write shows its bytes in the record.
    const std::vector<std::uint8_t> bytes(data, data + count);
    if (!begin({.call = Call::Write, .port = port, .arg = count, .bytes = bytes})) return false;
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    written = count;
    return true;
}

bool FakeSerialDeviceLayer::read(SerialHandle port, std::uint8_t* buffer, std::uint32_t count,
                                 std::uint32_t& received)
{
    if (!begin({.call = Call::Read, .port = port, .arg = count})) return false;
    // A short read still succeeds: with count 8 and 3 bytes queued, received is 3; an empty queue
    // gives 0.
    received = static_cast<std::uint32_t>(std::min<std::size_t>(count, receiveQueue.size()));
    std::copy_n(receiveQueue.begin(), received, buffer);
    receiveQueue.erase(receiveQueue.begin(), receiveQueue.begin() + received);
    return true;
}

bool FakeSerialDeviceLayer::clearError(SerialHandle port, CommStatus& status)
{
    if (!begin({.call = Call::ClearError, .port = port})) return false;
    status.errors = pendingErrors;
    status.inQueue = static_cast<std::uint32_t>(receiveQueue.size());
    // Errors are reported once; a refused call returns earlier and keeps them.
    pendingErrors = 0;
    return true;
}

bool FakeSerialDeviceLayer::modemStatus(SerialHandle port, std::uint32_t& status)
{
    if (!begin({.call = Call::ModemStatus, .port = port})) return false;
    status = modemLines;
    return true;
}

bool FakeSerialDeviceLayer::escape(SerialHandle port, EscapeFunction function)
{
    return begin({.call = Call::Escape, .port = port, .arg = static_cast<std::uint32_t>(function)});
}

bool FakeSerialDeviceLayer::close(SerialHandle port)
{
    // A refused close leaves the port open, so its name still counts as taken.
    if (!begin({.call = Call::Close, .port = port})) return false;
    open_.erase(port);
    return true;
}

}  // namespace kestrova::testing
