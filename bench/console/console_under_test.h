#pragma once
// The console as the program builds it (ui::Console on the Qt platform), in
// the bench's own process so its handlers can be timed. The serial layer is
// the machine's, or one over a directory of links to pseudo-terminals.
#include "platform/qt/qt_platform.h"
#include "ui/console.h"

#include <functional>
#include <string>

namespace kestrova::bench {

struct ConsoleUnderTest {
    // serialDirectory: where "COM<n>" devices are looked up; empty: the system's.
    explicit ConsoleUnderTest(const std::string& serialDirectory = {});
    ~ConsoleUnderTest();

    platform::QtPlatform platform;
    ui::Console console;
    ui::TForm1& Form1 = console.Form1;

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
