#pragma once
// Where Wine departs from Windows with a pseudo-terminal standing as a COM
// port, in one place. The tests expect Windows' behaviour on Windows and
// these under Wine; the product code does not bend to them.
//
//  - DTR and RTS: a pseudo-terminal has no modem lines. GetCommState reports
//    DTR and RTS control as enabled whatever was set, EscapeCommFunction and
//    GetCommModemStatus fail (so the serial component reports no modem-line
//    change).
//  - Share mode 0 is not enforced on the device: a second CreateFile of an
//    open COM port succeeds, where Windows refuses it (access denied).
#include "platform/serial/serial_device.h"

#include <cstdint>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kestrova::wine {

// True when the program runs under Wine (its ntdll names its version).
inline bool running()
{
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

// The LineSettings flags whose read-back Wine makes up on a pseudo-terminal.
inline std::uint32_t unreadableLineFlags()
{
    return running() ? platform::kLineDtrControlMask | platform::kLineRtsControlMask : 0;
}

// Whether the modem lines can be read and DTR and RTS driven.
inline bool modemLinesWork() { return !running(); }

// Whether a second open of an open COM port is refused, as on Windows.
inline bool secondOpenRefused() { return !running(); }

}  // namespace kestrova::wine
