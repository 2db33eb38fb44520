#pragma once
// TComm: one serial port chosen by number, opened with the line settings held
// in its properties, written byte by byte and polled every 100 ms on the UI
// thread for received bytes, line errors and modem-line changes, which it
// reports through three events. It never waits on the port.
#include "platform/exception.h"
#include "platform/platform.h"
#include "platform/serial/serial_device.h"
#include "platform/timer.h"
#include "protocol/receive_assembly.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::links {

// Each enumeration is stored in 8 bits; the ordinals are what the driver gets.
enum TComPortNumber : std::uint8_t {
    pnCOM1, pnCOM2, pnCOM3, pnCOM4, pnCOM5, pnCOM6, pnCOM7, pnCOM8,
    pnCOM9, pnCOM10, pnCOM11, pnCOM12, pnCOM13, pnCOM14, pnCOM15, pnCOM16
};
enum TBaudRate : std::uint8_t {
    br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400, br56000, br57600, br115200
};
// The enumerator that runs at bitsPerSecond; nullopt for a speed not listed.
std::optional<TBaudRate> baudRateOf(std::uint32_t bitsPerSecond);
enum THWHandShaking : std::uint8_t { hhNone, hhNoneRTSON, hhRTSCTS };
enum TSWHandShaking : std::uint8_t { shNone, shXonXoff };
enum TStopBits : std::uint8_t { SB1, SB1_5, SB2 };
enum TDataBits : std::uint8_t { DB5, DB6, DB7, DB8 };
enum class TParity : std::uint8_t { None, Odd, Even, Mark, Space };

// The component's failures that reach its caller; only a message text.
class ECommError : public platform::Exception {
public:
    using Exception::Exception;
};

class TComm : public protocol::SerialReceiveSource {
public:
    static constexpr int kPollIntervalMs = 100;
    static constexpr std::uint32_t kQueueSize = 4096;  // driver queues and ReadBuffer

    // Every message the component shows or raises, for checks that the
    // console's fonts can draw them.
    static std::vector<std::string> messageTexts();

    // The poll timer runs from here to destruction, whether a port is open or not.
    TComm(platform::Platform& platform, platform::SerialDeviceLayer& devices);
    // Stops the poll. An open port is left open: whoever wants it closed
    // writes PortOpen false first.
    ~TComm() override;
    TComm(const TComm&) = delete;
    TComm& operator=(const TComm&) = delete;

    // Stored only; used at the next open.
    TComPortNumber CommPort() const { return commPort_; }
    void setCommPort(TComPortNumber value) { commPort_ = value; }

    // True opens (or shows an error box when already open); false closes.
    bool PortOpen() const { return portOpen_; }
    void setPortOpen(bool value);

    // Line settings: a write of a new value is applied at once while a port is
    // open, else at the next open; a write of the value held does nothing.
    TBaudRate BaudRate() const { return baudRate_; }
    void setBaudRate(TBaudRate value) { lineSettingWrite(baudRate_, value); }
    THWHandShaking HwHandShaking() const { return hwHandShaking_; }
    void setHwHandShaking(THWHandShaking value) { lineSettingWrite(hwHandShaking_, value); }
    TSWHandShaking SwHandShaking() const { return swHandShaking_; }
    void setSwHandShaking(TSWHandShaking value) { lineSettingWrite(swHandShaking_, value); }
    TDataBits DataBits() const { return dataBits_; }
    void setDataBits(TDataBits value) { lineSettingWrite(dataBits_, value); }
    TParity Parity() const { return parity_; }
    void setParity(TParity value) { lineSettingWrite(parity_, value); }
    TStopBits StopBits() const { return stopBits_; }
    void setStopBits(TStopBits value) { lineSettingWrite(stopBits_, value); }

    // Modem-line change bits of the latest modem check (0x20 CD, 0x10 DSR,
    // 0x100 RI, 0x8 CTS).
    std::uint32_t CommEvent() const { return commEvent_; }
    // Error flags of the latest clear-error call made by a tick or a fetch.
    std::uint32_t CommError() const { return commError_; }

    // Fetches and returns the received text, cut before its first zero byte.
    // Raises ECommError with no port open.
    std::string Input();

    // Bytes a fetch takes, 0 meaning all that are queued.
    std::uint32_t InputLen() const { return inputLen_; }
    void setInputLen(std::uint32_t value) { inputLen_ = value; }
    // Queued-byte count that raises OnReceiveData, 0 meaning never.
    std::uint32_t RThreshold() const { return rThreshold_; }
    void setRThreshold(std::uint32_t value) { rThreshold_ = value; }

    bool CDHolding() const { return cdState_; }
    bool DSRHolding() const { return dsrState_; }
    bool RIHolding() const { return riState_; }
    bool CTSHolding() const { return ctsState_; }

    // With a port open a write stores the value and sets or clears the line;
    // with none it is ignored and not stored.
    bool DTREnabled() const { return dtrEnabled_; }
    void setDTREnabled(bool value);
    bool RTSEnabled() const { return rtsEnabled_; }
    void setRTSEnabled(bool value);

    // Bytes waiting in the driver's receive queue; reading it drops the
    // pending error flags. Writing 0 empties that queue; other values do nothing.
    std::uint32_t DataCount();
    void setDataCount(std::uint32_t value);

    // Sends buffer[0..highIndex], one driver write per byte. False (after an
    // error box) when no port is open; true otherwise, whatever the writes did.
    bool WriteCommData(const std::uint8_t* buffer, int highIndex);

    // Fetches, points data at the received bytes (null when none) and returns
    // their high index (-1 when none). The bytes stay ours and are valid until
    // the next fetch, the next WriteCommData or destruction.
    int ReadCommData(std::uint8_t*& data) override;

    std::function<void(TComm& sender)> OnReceiveData;
    std::function<void(TComm& sender, std::uint32_t eventMask)> OnReceiveError;
    std::function<void(TComm& sender, std::uint32_t modemEvent)> OnModemStateChange;

private:
    template <typename T>
    void lineSettingWrite(T& stored, T value)
    {
        if (stored == value) return;
        stored = value;
        if (PortHandle != platform::SerialHandle::None) ApplyLineSettings();
    }

    void OpenPort();
    void ClosePort();
    void ApplyLineSettings();
    void FetchInput();
    void CheckModemLines();
    void PollTimerTick();
    platform::CommStatus clearCommError();

    platform::Platform& platform_;
    platform::SerialDeviceLayer& devices_;

    platform::TTimer PollTimer;
    std::array<std::uint8_t, kQueueSize> ReadBuffer{};
    platform::SerialHandle PortHandle = platform::SerialHandle::None;
    TComPortNumber commPort_ = pnCOM2;
    bool portOpen_ = false;
    TBaudRate baudRate_ = br9600;
    bool ParityCheck = false;
    THWHandShaking hwHandShaking_ = hhNone;
    TSWHandShaking swHandShaking_ = shNone;
    TDataBits dataBits_ = DB8;
    TParity parity_ = TParity::None;
    TStopBits stopBits_ = SB1;
    std::uint32_t inputLen_ = 0;
    std::uint32_t rThreshold_ = 0;
    bool dtrEnabled_ = false;
    bool rtsEnabled_ = false;
    std::string InputText;
    std::vector<std::uint8_t> ReceivedBytes;
    std::uint32_t commEvent_ = 0;
    std::uint32_t commError_ = 0;
    bool cdState_ = false;
    bool ctsState_ = false;
    bool dsrState_ = false;
    bool riState_ = false;
};

}  // namespace kestrova::links
