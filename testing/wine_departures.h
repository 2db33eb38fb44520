#pragma once
// Where Wine departs from Windows in what the tests check, in one place. The
// tests expect Windows' behaviour on Windows and these under Wine; the product
// code does not bend to them.
//
// A pseudo-terminal standing as a COM port:
//  - DTR and RTS: a pseudo-terminal has no modem lines. GetCommState reports
//    DTR and RTS control as enabled whatever was set, EscapeCommFunction and
//    GetCommModemStatus fail (so the serial component reports no modem-line
//    change).
//  - Share mode 0 is not enforced on the device: a second CreateFile of an
//    open COM port succeeds, where Windows refuses it (access denied).
//
// The window on Qt's offscreen platform (the window's tests):
//  - The platform reads its faces from a folder with FreeType, as no Windows
//    PC does: the Liberation families, standing in for the window's Windows
//    faces (testing/wine_faces.h). It measures the caption "RLY1" in Liberation
//    Sans 1 px wider than its 57 px check box (58 px), where Linux's fontconfig
//    measures it within. On the windows platform under Wine the caption shows
//    whole (docs/windows-read-state.png).
#include "platform/serial/serial_device.h"

#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace kestrova::wine {

// True when the program runs under Wine: its ntdll names its version, which
// Windows' does not. Always false off Windows.
inline bool running()
{
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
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

// How many pixels a caption may overhang its control on the offscreen platform.
inline int captionOverhangPx() { return running() ? 1 : 0; }

}  // namespace kestrova::wine
