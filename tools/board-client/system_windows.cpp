// The operating system's services on Windows. Ctrl+C wakes waits the way the
// POSIX self-pipe does: the console's control handler (which Windows runs on
// a thread of its own) sets a flag and sends one datagram to a loopback UDP
// socket that every wait includes in its select().
#include "tools/board-client/system.h"

#include "platform/serial/windows_serial_device.h"
#include "platform/socket/socket_calls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

namespace kestrova::client::os {

namespace {

std::atomic<bool> interruptFlag{false};
SOCKET wakeSocket = INVALID_SOCKET;  // bound to 127.0.0.1 and connected to itself

BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        interruptFlag = true;
        if (wakeSocket != INVALID_SOCKET) {
            const char byte = 1;
            ::send(wakeSocket, &byte, 1, 0);
        }
        return TRUE;
    default: return FALSE;
    }
}

SOCKET makeWakeSocket()
{
    if (platform::sockets::startUp() != 0) return INVALID_SOCKET;
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return s;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof self;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&self), size) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &size) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&self), size) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return s;
}

WaitResult waitFor(Waitable descriptor, bool forWriting, Deadline deadline)
{
    const SOCKET socket = descriptor < 0 ? INVALID_SOCKET : static_cast<SOCKET>(descriptor);
    for (;;) {
        if (interruptFlag) return WaitResult::Interrupted;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return WaitResult::TimedOut;
        // Rounded up, so the wait never ends before the deadline.
        const auto us = std::min<long long>(std::chrono::ceil<std::chrono::microseconds>(left).count(), 3600000000LL);
        if (socket == INVALID_SOCKET && wakeSocket == INVALID_SOCKET) {
            // Nothing to select on (select refuses empty sets): sleep in slices
            // short enough for Ctrl+C to be seen soon.
            ::Sleep(static_cast<DWORD>(std::min<long long>(us / 1000 + 1, 50)));
            continue;
        }
        fd_set readable, writable, failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        if (wakeSocket != INVALID_SOCKET) FD_SET(wakeSocket, &readable);
        if (socket != INVALID_SOCKET) {
            FD_SET(socket, forWriting ? &writable : &readable);
            // A connect that fails is reported here, not as writable.
            FD_SET(socket, &failed);
        }
        timeval timeout{static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
        const int n = ::select(0, &readable, &writable, &failed, &timeout);
        if (n == SOCKET_ERROR) return WaitResult::Ready;  // let the caller's own call report it
        if (wakeSocket != INVALID_SOCKET && FD_ISSET(wakeSocket, &readable)) return WaitResult::Interrupted;
        if (n > 0 && socket != INVALID_SOCKET) return WaitResult::Ready;
    }
}

}  // namespace

void catchInterrupts()
{
    if (wakeSocket == INVALID_SOCKET) wakeSocket = makeWakeSocket();
    ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool interrupted() { return interruptFlag; }

WaitResult waitReadable(Waitable descriptor, Deadline deadline) { return waitFor(descriptor, false, deadline); }
WaitResult waitWritable(Waitable descriptor, Deadline deadline) { return waitFor(descriptor, true, deadline); }

std::string timeOfDay()
{
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds);
    return text;
}

std::string errorText(int errorNumber) { return platform::windowsErrorText(static_cast<unsigned long>(errorNumber)); }

}  // namespace kestrova::client::os
