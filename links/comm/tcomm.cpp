#include "links/comm/tcomm.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace kestrova::links {

using platform::SerialHandle;

namespace {

// The component's own messages, shown and raised as they are.
constexpr const char* kMsgOpenError = "com open error！";
constexpr const char* kMsgCannotSetBuffers = "不能设置串口缓冲！";
constexpr const char* kMsgPortAlreadyOpen = "COM 口已打开!";
constexpr const char* kMsgPortNotOpen = "COM 口没有打开!";
constexpr const char* kMsgPortNotOpenRead = "COM 口没有要开!";  // the read path's own wording

}  // namespace

std::vector<std::string> TComm::messageTexts()
{
    return {kMsgOpenError, kMsgCannotSetBuffers, kMsgPortAlreadyOpen, kMsgPortNotOpen, kMsgPortNotOpenRead};
}

namespace {

constexpr std::uint32_t kBitsPerSecond[] = {110, 300, 600, 1200, 2400, 4800, 9600,
                                            14400, 19200, 38400, 56000, 57600, 115200};

// br115200 and anything above it run at 115200.
std::uint32_t bitsPerSecondOf(TBaudRate rate)
{
    constexpr std::size_t last = std::size(kBitsPerSecond) - 1;
    return kBitsPerSecond[std::min<std::size_t>(rate, last)];
}

// Event bits of the modem-line changes.
constexpr std::uint32_t kEventCts = 0x0008;
constexpr std::uint32_t kEventDsr = 0x0010;
constexpr std::uint32_t kEventRlsd = 0x0020;
constexpr std::uint32_t kEventRing = 0x0100;

// A handler may reassign or clear its own event; call a copy.
template <typename Handler, typename... Args>
void fire(const Handler& handler, Args&&... args)
{
    if (!handler) return;
    const Handler call = handler;
    call(std::forward<Args>(args)...);
}

}  // namespace

std::optional<TBaudRate> baudRateOf(std::uint32_t bitsPerSecond)
{
    for (std::size_t i = 0; i < std::size(kBitsPerSecond); ++i)
        if (kBitsPerSecond[i] == bitsPerSecond) return static_cast<TBaudRate>(i);
    return std::nullopt;
}

TComm::TComm(platform::Platform& platform, platform::SerialDeviceLayer& devices)
    : platform_(platform), devices_(devices), PollTimer(platform)
{
    PollTimer.setInterval(kPollIntervalMs);
    PollTimer.OnTimer = [this] { PollTimerTick(); };
    PollTimer.setEnabled(true);
}

TComm::~TComm()
{
    PollTimer.setInterval(0);
    PollTimer.setEnabled(false);
}

void TComm::setPortOpen(bool value)
{
    if (!value) {
        ClosePort();
        return;
    }
    if (portOpen_) {
        platform_.showMessage(kMsgPortAlreadyOpen, platform::MessageIcon::Error);
        return;
    }
    OpenPort();
}

void TComm::OpenPort()
{
    const std::string name = "COM" + std::to_string(static_cast<int>(commPort_) + 1);
    const SerialHandle handle = devices_.open(name);
    if (handle == SerialHandle::None) throw ECommError(kMsgOpenError);
    if (!devices_.setupQueues(handle, kQueueSize, kQueueSize)) {
        devices_.close(handle);
        throw ECommError(kMsgCannotSetBuffers);
    }
    PortHandle = handle;
    devices_.purge(PortHandle, platform::kPurgeAll);
    ApplyLineSettings();
    portOpen_ = true;
}

void TComm::ClosePort()
{
    if (PortHandle == SerialHandle::None) return;
    devices_.close(PortHandle);
    portOpen_ = false;
    PortHandle = SerialHandle::None;
}

void TComm::ApplyLineSettings()
{
    platform::LineSettings dcb;
    // Without the driver's record there are no Xon/Xoff limits and characters
    // to keep; a record made up here could only be worse than what the port has.
    if (!devices_.getLineSettings(PortHandle, dcb)) return;

    dcb.baudRate = bitsPerSecondOf(baudRate_);
    dcb.flags = platform::kLineBinary;  // assigned, not merged: DTR and RTS go low unless set below
    dcb.parity = static_cast<std::uint8_t>(parity_);
    ParityCheck = parity_ != TParity::None;
    if (ParityCheck) dcb.flags |= platform::kLineParityCheck;
    if (hwHandShaking_ == hhNoneRTSON) dcb.flags |= platform::kLineRtsControlEnable;
    if (hwHandShaking_ == hhRTSCTS) dcb.flags |= platform::kLineRtsControlHandshake | platform::kLineOutxCtsFlow;
    if (swHandShaking_ == shXonXoff) dcb.flags |= platform::kLineOutX | platform::kLineInX;
    dcb.byteSize = static_cast<std::uint8_t>(dataBits_ + 5);
    dcb.stopBits = static_cast<std::uint8_t>(stopBits_);
    devices_.setLineSettings(PortHandle, dcb);  // a refusal leaves the port as the driver kept it
}

platform::CommStatus TComm::clearCommError()
{
    // A failed call on an open port counts as nothing queued and no errors.
    platform::CommStatus status;
    if (!devices_.clearError(PortHandle, status)) return {};
    return status;
}

bool TComm::WriteCommData(const std::uint8_t* buffer, int highIndex)
{
    if (PortHandle == SerialHandle::None) {
        platform_.showMessage(kMsgPortNotOpen, platform::MessageIcon::Error);
        return false;
    }
    InputText.clear();
    ReceivedBytes.clear();
    for (int i = 0; i <= highIndex; ++i) {
        std::uint32_t written = 0;
        devices_.write(PortHandle, buffer + i, 1, written);  // a failed byte does not stop the rest
    }
    return true;
}

void TComm::FetchInput()
{
    const platform::CommStatus status = clearCommError();
    commError_ = status.errors;
    const std::uint32_t queued = status.inQueue;
    if (queued == 0) {
        InputText.clear();
        ReceivedBytes.clear();
        return;
    }
    if (queued > kQueueSize) {
        // More than ReadBuffer holds: drop it all, keep what the last fetch gave.
        devices_.purge(PortHandle, platform::kPurgeRxClear);
        return;
    }
    // Take no more than is queued: waiting for an InputLen not yet received
    // would stall the UI thread. queued <= kQueueSize, so ReadBuffer never overflows.
    const std::uint32_t wanted = std::min(inputLen_ != 0 ? inputLen_ : queued, queued);
    std::uint32_t got = 0;
    if (!devices_.read(PortHandle, ReadBuffer.data(), wanted, got)) return;
    // Hand out only what the read delivered, never stale bytes of ReadBuffer.
    got = std::min(got, wanted);

    const auto* first = ReadBuffer.data();
    const auto* zero = std::find(first, first + got, std::uint8_t{0});
    InputText.assign(reinterpret_cast<const char*>(first), static_cast<std::size_t>(zero - first));
    ReceivedBytes.assign(first, first + got);
}

std::string TComm::Input()
{
    if (PortHandle == SerialHandle::None) throw ECommError(kMsgPortNotOpen);
    FetchInput();
    return InputText;
}

int TComm::ReadCommData(std::uint8_t*& data)
{
    if (PortHandle == SerialHandle::None) throw ECommError(kMsgPortNotOpenRead);
    FetchInput();
    data = ReceivedBytes.empty() ? nullptr : ReceivedBytes.data();
    return static_cast<int>(ReceivedBytes.size()) - 1;
}

void TComm::CheckModemLines()
{
    if (PortHandle == SerialHandle::None) throw ECommError(kMsgPortNotOpen);
    commEvent_ = 0;
    std::uint32_t status = 0;
    if (!devices_.modemStatus(PortHandle, status)) return;

    const auto check = [&](bool& state, std::uint32_t statusBit, std::uint32_t eventBit) {
        const bool on = (status & statusBit) != 0;
        if (on != state) commEvent_ |= eventBit;
        state = on;
    };
    check(cdState_, platform::kModemRlsdOn, kEventRlsd);
    check(dsrState_, platform::kModemDsrOn, kEventDsr);
    check(riState_, platform::kModemRingOn, kEventRing);
    check(ctsState_, platform::kModemCtsOn, kEventCts);
}

void TComm::PollTimerTick()
{
    if (PortHandle == SerialHandle::None) return;
    const platform::CommStatus status = clearCommError();
    commError_ = status.errors;
    if (rThreshold_ != 0 && status.inQueue >= rThreshold_) fire(OnReceiveData, *this);
    CheckModemLines();
    // From here on the port is not touched: a close made in a nested loop is harmless.
    platform_.processMessages();
    if (commEvent_ != 0) fire(OnModemStateChange, *this, commEvent_);
    platform_.processMessages();
    if (commError_ != 0) fire(OnReceiveError, *this, commError_);
    platform_.processMessages();
}

void TComm::setDTREnabled(bool value)
{
    if (PortHandle == SerialHandle::None) return;
    dtrEnabled_ = value;
    devices_.escape(PortHandle, value ? platform::EscapeFunction::SetDtr : platform::EscapeFunction::ClrDtr);
}

void TComm::setRTSEnabled(bool value)
{
    if (PortHandle == SerialHandle::None) return;
    rtsEnabled_ = value;
    devices_.escape(PortHandle, value ? platform::EscapeFunction::SetRts : platform::EscapeFunction::ClrRts);
}

std::uint32_t TComm::DataCount()
{
    // No port, nothing queued.
    if (PortHandle == SerialHandle::None) return 0;
    return clearCommError().inQueue;  // the error flags are dropped, not recorded
}

void TComm::setDataCount(std::uint32_t value)
{
    if (value == 0 && PortHandle != SerialHandle::None) devices_.purge(PortHandle, platform::kPurgeRxClear);
}

}  // namespace kestrova::links
