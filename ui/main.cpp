// The program: the application object, the console with its one window, the
// message loop.
#include "platform/qt/qt_platform.h"
#include "ui/console.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // One look on every desktop, and one that honours the palette colours the
    // window gives its buttons and status line.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    kestrova::platform::QtPlatform platform;
    kestrova::ui::Console console(platform);
    console.Form1.show();
    QApplication::exec();
    return 0;
}
