#pragma once
// The serial-port driver as the serial component sees it: open a port by name,
// size its queues, purge them, read and write the line settings, move bytes,
// sample the receive queue, the line errors and the modem lines, drive DTR and
// RTS, close. The values of flags and bits are those of the Windows serial
// driver, so the Windows backend passes them through and the POSIX backend maps
// them onto termios and ioctl.
#include <cstdint>
#include <string>

namespace kestrova::platform {

// An open port. None stands for "no port" and is never handed out for one.
enum class SerialHandle : std::uintptr_t { None = 0 };

// purge(): what to abort and which queues to empty.
inline constexpr std::uint32_t kPurgeTxAbort = 0x01;
inline constexpr std::uint32_t kPurgeRxAbort = 0x02;
inline constexpr std::uint32_t kPurgeTxClear = 0x04;
inline constexpr std::uint32_t kPurgeRxClear = 0x08;
inline constexpr std::uint32_t kPurgeAll = kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear;

// The bits of LineSettings::flags.
inline constexpr std::uint32_t kLineBinary = 0x0001;
inline constexpr std::uint32_t kLineParityCheck = 0x0002;
inline constexpr std::uint32_t kLineOutxCtsFlow = 0x0004;
inline constexpr std::uint32_t kLineOutxDsrFlow = 0x0008;
inline constexpr std::uint32_t kLineDtrControlMask = 0x0030;  // 0 = DTR held low
inline constexpr std::uint32_t kLineDtrControlEnable = 0x0010;
inline constexpr std::uint32_t kLineDtrControlHandshake = 0x0020;
inline constexpr std::uint32_t kLineDsrSensitivity = 0x0040;
inline constexpr std::uint32_t kLineTxContinueOnXoff = 0x0080;
inline constexpr std::uint32_t kLineOutX = 0x0100;  // XON/XOFF on what we send
inline constexpr std::uint32_t kLineInX = 0x0200;   // XON/XOFF on what we receive
inline constexpr std::uint32_t kLineErrorChar = 0x0400;
inline constexpr std::uint32_t kLineNull = 0x0800;
inline constexpr std::uint32_t kLineRtsControlMask = 0x3000;  // 0 = RTS held low
inline constexpr std::uint32_t kLineRtsControlEnable = 0x1000;
inline constexpr std::uint32_t kLineRtsControlHandshake = 0x2000;
inline constexpr std::uint32_t kLineRtsControlToggle = 0x3000;
inline constexpr std::uint32_t kLineAbortOnError = 0x4000;

// LineSettings::parity and LineSettings::stopBits.
inline constexpr std::uint8_t kParityNone = 0;
inline constexpr std::uint8_t kParityOdd = 1;
inline constexpr std::uint8_t kParityEven = 2;
inline constexpr std::uint8_t kParityMark = 3;
inline constexpr std::uint8_t kParitySpace = 4;
inline constexpr std::uint8_t kStopBitsOne = 0;
inline constexpr std::uint8_t kStopBitsOneAndHalf = 1;
inline constexpr std::uint8_t kStopBitsTwo = 2;

// A port's line settings. Fields a backend has no counterpart for are reported
// as 0 and ignored when set.
struct LineSettings {
    std::uint32_t baudRate = 0;  // bits per second
    std::uint32_t flags = 0;     // kLine... bits
    std::uint16_t xonLimit = 0;
    std::uint16_t xoffLimit = 0;
    std::uint8_t byteSize = 0;  // 5 to 8
    std::uint8_t parity = 0;    // kParity...
    std::uint8_t stopBits = 0;  // kStopBits...
    char xonChar = 0;
    char xoffChar = 0;
    char errorChar = 0;
    char eofChar = 0;
    char evtChar = 0;

    bool operator==(const LineSettings&) const = default;
};

// CommStatus::errors.
inline constexpr std::uint32_t kCommErrorRxOver = 0x01;   // receive queue overflow
inline constexpr std::uint32_t kCommErrorOverrun = 0x02;  // hardware overrun
inline constexpr std::uint32_t kCommErrorParity = 0x04;
inline constexpr std::uint32_t kCommErrorFrame = 0x08;
inline constexpr std::uint32_t kCommErrorBreak = 0x10;

struct CommStatus {
    std::uint32_t errors = 0;   // kCommError... bits seen since the previous clearError
    std::uint32_t inQueue = 0;  // bytes received and not yet read
};

// modemStatus() bits.
inline constexpr std::uint32_t kModemCtsOn = 0x10;
inline constexpr std::uint32_t kModemDsrOn = 0x20;
inline constexpr std::uint32_t kModemRingOn = 0x40;
inline constexpr std::uint32_t kModemRlsdOn = 0x80;  // carrier detect

enum class EscapeFunction : std::uint32_t { SetRts = 3, ClrRts = 4, SetDtr = 5, ClrDtr = 6 };

// Why a port would not open.
enum class SerialOpenFailure : std::uint8_t {
    NoSuchDevice,    // nothing by that name
    InUse,           // another opener holds it
    NoPermission,    // this user may not open it
    NotASerialPort,  // something opened, but it is no serial device
    QueuesRefused,   // it opened, but refused the driver queues asked (openSerialPort only)
    Other,           // anything else: the system's text tells
};

struct SerialOpenError {
    SerialOpenFailure reason = SerialOpenFailure::Other;
    // The system's own words ("No such file or directory", FormatMessage's
    // text); empty where the refusal is the layer's own (a lock another
    // program holds).
    std::string systemText;

    bool operator==(const SerialOpenError&) const = default;
};

// Every call reports success as true. A call on a handle that is not open fails.
class SerialDeviceLayer {
public:
    virtual ~SerialDeviceLayer() = default;

    // Opens a port for reading and writing, for this opener alone: while it
    // is open, a second open of the same port fails. name is "COM1" ...
    // "COM16", or a device path ("/dev/ttyUSB0", "\\.\COM5"). On failure
    // returns None and says why in error.
    virtual SerialHandle open(const std::string& name, SerialOpenError& error) = 0;
    virtual bool setupQueues(SerialHandle port, std::uint32_t inputSize, std::uint32_t outputSize) = 0;
    virtual bool purge(SerialHandle port, std::uint32_t flags) = 0;
    virtual bool getLineSettings(SerialHandle port, LineSettings& settings) = 0;
    // Refuses settings the port cannot take as a whole and keeps the old ones.
    virtual bool setLineSettings(SerialHandle port, const LineSettings& settings) = 0;
    // Hands count bytes to the driver for sending; written gets how many it took.
    virtual bool write(SerialHandle port, const std::uint8_t* data, std::uint32_t count, std::uint32_t& written) = 0;
    // Takes up to count of the bytes already received; never waits for more.
    virtual bool read(SerialHandle port, std::uint8_t* buffer, std::uint32_t count, std::uint32_t& received) = 0;
    // The line errors since the previous call (this call clears them) and the
    // number of bytes waiting to be read.
    virtual bool clearError(SerialHandle port, CommStatus& status) = 0;
    virtual bool modemStatus(SerialHandle port, std::uint32_t& status) = 0;
    virtual bool escape(SerialHandle port, EscapeFunction function) = 0;
    virtual bool close(SerialHandle port) = 0;

    // What "COM<comNumber>" opens, for showing to the operator ("/dev/ttyUSB0"
    // for 5 on POSIX); empty where the layer has nothing to show.
    virtual std::string devicePathFor(int comNumber) const
    {
        (void)comNumber;
        return {};
    }

    // A descriptor of the open port that poll() reports readable when bytes
    // have come (or the device has hung up), for a caller that waits on the
    // port instead of looking at it now and then; -1 where the layer has none.
    virtual int waitableDescriptor(SerialHandle port) const
    {
        (void)port;
        return -1;
    }
};

}  // namespace kestrova::platform
