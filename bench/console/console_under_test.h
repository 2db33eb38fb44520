#pragma once
// The console as ui/main.cpp builds it (Qt platform, serial layer, client
// socket, window, links), in the bench's own process so its handlers can be
// timed. The serial layer is the machine's, or one over a directory of links
// to pseudo-terminals.
#include "platform/qt/qt_client_socket.h"
#include "platform/qt/qt_platform.h"
#include "platform/serial/serial_device.h"
#include "ui/main_window.h"
#include "ui/window_links.h"

#include <functional>
#include <memory>
#include <string>

namespace kestrova::bench {

struct ConsoleUnderTest {
    // serialDirectory: where "COM<n>" devices are looked up; empty: the system's.
    explicit ConsoleUnderTest(const std::string& serialDirectory = {});
    ~ConsoleUnderTest();

    platform::QtPlatform platform;
    std::unique_ptr<platform::SerialDeviceLayer> serialPorts;
    platform::QtClientSocket ClientSocket1;
    ui::TForm1 Form1;
    ui::WindowLinks links;

    // Operator steps, each returning once the window shows its outcome (false:
    // it did not within the time given).
    bool connectTcp(const std::string& host, int port, int timeoutMs = 5000);
    bool openSerial(int comIndex);
    QString status() const;
};

// Runs the event loop until done() holds or timeoutMs passes; true if it held.
bool runUntil(const std::function<bool()>& done, int timeoutMs);

// Runs the event loop for ms milliseconds.
void runFor(int ms);

}  // namespace kestrova::bench
