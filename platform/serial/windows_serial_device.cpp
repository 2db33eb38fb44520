// Serial ports on Windows: the Win32 communications calls, whose flags and bit
// values the layer's interface shares.
#include "platform/serial/windows_serial_device.h"

#include "platform/serial/port_access.h"
#include "platform/serial/system_serial.h"

#include <cstdint>
#include <memory>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestrova::platform {

namespace {

// The layer's values are passed to Win32 unchanged.
static_assert(kPurgeTxAbort == PURGE_TXABORT && kPurgeRxAbort == PURGE_RXABORT);
// These checks stop the build if a constant drifts from its Win32 twin; purge, clearError,
// modemStatus and escape hand the numbers over without translating them.
static_assert(kPurgeTxClear == PURGE_TXCLEAR && kPurgeRxClear == PURGE_RXCLEAR);
static_assert(kCommErrorRxOver == CE_RXOVER && kCommErrorOverrun == CE_OVERRUN && kCommErrorParity == CE_RXPARITY);
static_assert(kCommErrorFrame == CE_FRAME && kCommErrorBreak == CE_BREAK);
static_assert(kModemCtsOn == MS_CTS_ON && kModemDsrOn == MS_DSR_ON && kModemRingOn == MS_RING_ON);
static_assert(kModemRlsdOn == MS_RLSD_ON);
static_assert(static_cast<DWORD>(EscapeFunction::SetRts) == SETRTS && static_cast<DWORD>(EscapeFunction::ClrRts) == CLRRTS);
static_assert(static_cast<DWORD>(EscapeFunction::SetDtr) == SETDTR && static_cast<DWORD>(EscapeFunction::ClrDtr) == CLRDTR);
static_assert(kParityNone == NOPARITY && kParityOdd == ODDPARITY && kParityEven == EVENPARITY);
static_assert(kParityMark == MARKPARITY && kParitySpace == SPACEPARITY);
static_assert(kStopBitsOne == ONESTOPBIT && kStopBitsOneAndHalf == ONE5STOPBITS && kStopBitsTwo == TWOSTOPBITS);
// The DTR and RTS modes are two-bit numbers inside flags, so they are compared after shifting
// down: 0x0020 >> 4 is 2, the handshake mode. flagsOf and setFlags use the same shifts.
static_assert(kLineDtrControlEnable >> 4 == DTR_CONTROL_ENABLE && kLineDtrControlHandshake >> 4 == DTR_CONTROL_HANDSHAKE);
static_assert(kLineRtsControlEnable >> 12 == RTS_CONTROL_ENABLE && kLineRtsControlHandshake >> 12 == RTS_CONTROL_HANDSHAKE);
static_assert(kLineRtsControlToggle >> 12 == RTS_CONTROL_TOGGLE);

// The handle value itself serves as the SerialHandle, so the two casts must stay exact inverses;
// open_ holds the same values.
HANDLE toHandle(SerialHandle port) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(port)); }
SerialHandle fromHandle(HANDLE h) { return static_cast<SerialHandle>(reinterpret_cast<std::uintptr_t>(h)); }

// Packs the DCB's separate bit fields into one word. An fRtsControl of 2 becomes 0x2000, and with
// fBinary and an fDtrControl of 1 the result is 0x2011.
std::uint32_t flagsOf(const DCB& dcb)
{
    std::uint32_t f = 0;
    f |= dcb.fBinary ? kLineBinary : 0;
    f |= dcb.fParity ? kLineParityCheck : 0;
    f |= dcb.fOutxCtsFlow ? kLineOutxCtsFlow : 0;
    f |= dcb.fOutxDsrFlow ? kLineOutxDsrFlow : 0;
    f |= static_cast<std::uint32_t>(dcb.fDtrControl) << 4;
    f |= dcb.fDsrSensitivity ? kLineDsrSensitivity : 0;
    f |= dcb.fTXContinueOnXoff ? kLineTxContinueOnXoff : 0;
    f |= dcb.fOutX ? kLineOutX : 0;
    f |= dcb.fInX ? kLineInX : 0;
    f |= dcb.fErrorChar ? kLineErrorChar : 0;
    f |= dcb.fNull ? kLineNull : 0;
    f |= static_cast<std::uint32_t>(dcb.fRtsControl) << 12;
    f |= dcb.fAbortOnError ? kLineAbortOnError : 0;
    return f;
}

// The inverse of flagsOf. It writes each field flagsOf reads, so a clear bit in f switches the
// feature off instead of leaving the old state; bits outside the kLine constants are dropped.
void setFlags(DCB& dcb, std::uint32_t f)
{
    dcb.fBinary = (f & kLineBinary) != 0;
    dcb.fParity = (f & kLineParityCheck) != 0;
    dcb.fOutxCtsFlow = (f & kLineOutxCtsFlow) != 0;
    dcb.fOutxDsrFlow = (f & kLineOutxDsrFlow) != 0;
    // Masking before the shift keeps neighbouring flags out of the two-bit field: 0x0051 gives
    // 0x0010, then 1.
    dcb.fDtrControl = (f & kLineDtrControlMask) >> 4;
    dcb.fDsrSensitivity = (f & kLineDsrSensitivity) != 0;
    dcb.fTXContinueOnXoff = (f & kLineTxContinueOnXoff) != 0;
    dcb.fOutX = (f & kLineOutX) != 0;
    dcb.fInX = (f & kLineInX) != 0;
    dcb.fErrorChar = (f & kLineErrorChar) != 0;
    dcb.fNull = (f & kLineNull) != 0;
    dcb.fRtsControl = (f & kLineRtsControlMask) >> 12;
    dcb.fAbortOnError = (f & kLineAbortOnError) != 0;
}

}  // namespace

WindowsSerialDeviceLayer::~WindowsSerialDeviceLayer()
{
    // open_ is not emptied while looping, since erasing would invalidate the iterator; the set
    // goes away with the object.
    for (const SerialHandle port : open_) ::CloseHandle(toHandle(port));
}

SerialHandle WindowsSerialDeviceLayer::open(const std::string& name, SerialOpenError& error)
{
    // Share mode 0: the port is ours alone until closed.
    HANDLE h = ::CreateFileA(win32DeviceName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
    // CreateFile reports failure as INVALID_HANDLE_VALUE, not null. GetLastError has to be read
    // before another system call can overwrite it.
    if (h == INVALID_HANDLE_VALUE) {
        error = openErrorFromSystem(::GetLastError());
        return SerialHandle::None;
    }
    // A read returns at once with what is queued; a write gives up after
    // 200 ms, so a line held off by flow control cannot freeze the window.
    // A driver that refuses time-outs still gives a usable port: its users
    // read no more than ClearCommError reports queued, which never waits, and
    // only the write guard is lost. So the open stands.
    COMMTIMEOUTS timeouts{};
    // MAXDWORD gives the immediate return only together with the two read totals, which the braces
    // above leave at 0.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    // The per-byte multiplier stays 0, so the 200 ms cover the whole write, however many bytes it
    // carries.
    timeouts.WriteTotalTimeoutConstant = 200;
    ::SetCommTimeouts(h, &timeouts);
    const SerialHandle port = fromHandle(h);
    // From here on isOpen accepts the port; until it is in the set every other call refuses it.
    open_.insert(port);
    return port;
}

bool WindowsSerialDeviceLayer::setupQueues(SerialHandle port, std::uint32_t inputSize, std::uint32_t outputSize)
{
    return isOpen(port) && ::SetupComm(toHandle(port), inputSize, outputSize) != 0;
}

bool WindowsSerialDeviceLayer::purge(SerialHandle port, std::uint32_t flags)
{
    return isOpen(port) && ::PurgeComm(toHandle(port), flags) != 0;
}

bool WindowsSerialDeviceLayer::getLineSettings(SerialHandle port, LineSettings& settings)
{
    DCB dcb{};
    // GetCommState needs the structure's size filled in before the call.
    dcb.DCBlength = sizeof dcb;
    // On failure settings is left as the caller passed it, because the fields are copied only
    // after the driver has answered.
    if (!isOpen(port) || !::GetCommState(toHandle(port), &dcb)) return false;
    settings.baudRate = dcb.BaudRate;
    settings.flags = flagsOf(dcb);
    settings.xonLimit = dcb.XonLim;
    settings.xoffLimit = dcb.XoffLim;
    settings.byteSize = dcb.ByteSize;
    settings.parity = dcb.Parity;
    settings.stopBits = dcb.StopBits;
    settings.xonChar = dcb.XonChar;
    settings.xoffChar = dcb.XoffChar;
    settings.errorChar = dcb.ErrorChar;
    settings.eofChar = dcb.EofChar;
    settings.evtChar = dcb.EvtChar;
    return true;
}

// Builds the DCB from settings alone and does not merge it with the port's present state. To
// change one value, call getLineSettings first and alter that record; a fresh LineSettings would
// send a baud rate and byte size of 0.
bool WindowsSerialDeviceLayer::setLineSettings(SerialHandle port, const LineSettings& settings)
{
    if (!isOpen(port)) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = settings.baudRate;
    setFlags(dcb, settings.flags);
    dcb.XonLim = settings.xonLimit;
    dcb.XoffLim = settings.xoffLimit;
    dcb.ByteSize = settings.byteSize;
    dcb.Parity = settings.parity;
    dcb.StopBits = settings.stopBits;
    dcb.XonChar = settings.xonChar;
    dcb.XoffChar = settings.xoffChar;
    dcb.ErrorChar = settings.errorChar;
    dcb.EofChar = settings.eofChar;
    dcb.EvtChar = settings.evtChar;
    return ::SetCommState(toHandle(port), &dcb) != 0;
}

// Succeeds only if the driver took every byte. When the time-out cuts a write of 100 bytes short
// after 40, WriteFile itself reports success, yet this returns false with written at 40, so the
// caller can tell what is left.
bool WindowsSerialDeviceLayer::write(SerialHandle port, const std::uint8_t* data, std::uint32_t count,
                                     std::uint32_t& written)
{
    // Cleared before the handle check, so a refused call never leaves an old count behind.
    written = 0;
    if (!isOpen(port)) return false;
    DWORD n = 0;
    const BOOL ok = ::WriteFile(toHandle(port), data, count, &n, nullptr);
    written = n;
    return ok && n == count;
}

// An empty queue is no failure: the call returns true with received at 0, so callers must look at
// received and not at the result alone.
bool WindowsSerialDeviceLayer::read(SerialHandle port, std::uint8_t* buffer, std::uint32_t count,
                                    std::uint32_t& received)
{
    received = 0;
    if (!isOpen(port)) return false;
    DWORD n = 0;
    const BOOL ok = ::ReadFile(toHandle(port), buffer, count, &n, nullptr);
    received = n;
    return ok != 0;
}

bool WindowsSerialDeviceLayer::clearError(SerialHandle port, CommStatus& status)
{
    DWORD errors = 0;
    COMSTAT comstat{};
    // ClearCommError resets the driver's error flags as it reports them, so the bits must be taken
    // from this one call; a second call would no longer show them. A closed port leaves status
    // unchanged.
    if (!isOpen(port) || !::ClearCommError(toHandle(port), &errors, &comstat)) return false;
    status.errors = errors;
    status.inQueue = comstat.cbInQue;
    return true;
}

bool WindowsSerialDeviceLayer::modemStatus(SerialHandle port, std::uint32_t& status)
{
    DWORD lines = 0;
    if (!isOpen(port) || !::GetCommModemStatus(toHandle(port), &lines)) return false;
    status = lines;
    return true;
}

bool WindowsSerialDeviceLayer::escape(SerialHandle port, EscapeFunction function)
{
    return isOpen(port) && ::EscapeCommFunction(toHandle(port), static_cast<DWORD>(function)) != 0;
}

bool WindowsSerialDeviceLayer::close(SerialHandle port)
{
    // Erased before the handle is closed: a second close of the same port stops here, and the port
    // is forgotten even if CloseHandle fails.
    if (open_.erase(port) == 0) return false;
    return ::CloseHandle(toHandle(port)) != 0;
}

std::string WindowsSerialDeviceLayer::devicePathFor(int comNumber) const { return serialDevicePathFor(comNumber); }

std::string win32DeviceName(const std::string& name)
{
    const std::string prefix = "\\\\.\\";
    return name.starts_with(prefix) ? name : prefix + name;
}

std::string windowsErrorText(unsigned long error)
{
    // IGNORE_INSERTS is needed because no arguments are passed for placeholders such as %1 in a
    // system message. A text too long for the buffer makes FormatMessage return 0, which ends in
    // the fallback below.
    char text[512];
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                               sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
    // Also reached when trimming leaves nothing; code 5 would then give "error 5".
    if (n == 0) return "error " + std::to_string(error);
    return std::string(text, n);
}

// The directory parameter is unnamed because COM ports are not looked up in one.
std::unique_ptr<SerialDeviceLayer> createSystemSerialDeviceLayer(const std::string&)
{
    return std::make_unique<WindowsSerialDeviceLayer>();
}

std::string serialDevicePathFor(int comNumber)
{
    // Zero and negative numbers give an empty string. There is no upper limit, and the port need
    // not exist: the text is built from the number alone.
    return comNumber >= 1 ? "COM" + std::to_string(comNumber) : std::string();
}

}  // namespace kestrova::platform
