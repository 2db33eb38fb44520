// The program: the application object, the console with its one window, the
// message loop.
#include "platform/qt/qt_platform.h"
#include "ui/console.h"
#include "ui/fontconfig_start.h"

#include <QApplication>
#include <QStyleFactory>
#include <QtGlobal>

#include <utility>

int main(int argc, char* argv[])
{
    kestrova::ui::FontconfigStart fontconfig;
    QApplication app(argc, argv);
    // One look on every desktop, and one that honours the palette colours the
    // window gives its buttons and status line.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    kestrova::platform::QtPlatform platform;
    // KESTROVA_DEVICE_DIR: the folder in which "COM<n>" names their devices
    // (/dev when unset), so a user without root can put board-sim's
    // pseudo-terminal where "COM5" looks: `board-sim --pty --link DIR/ttyUSB0`.
    kestrova::ui::ConsoleParts parts;
    parts.serialDeviceDirectory = qEnvironmentVariable("KESTROVA_DEVICE_DIR").toStdString();
    fontconfig.wait();
    kestrova::ui::Console console(platform, std::move(parts));
    console.Form1.show();
    QApplication::exec();
    return 0;
}
