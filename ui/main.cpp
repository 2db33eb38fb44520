// The program: the application object, the one window, the message loop.
#include "platform/qt/qt_platform.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // One look on every desktop, and one that honours the palette colours the
    // window gives its buttons and status line.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    kestrova::platform::QtPlatform platform;
    kestrova::ui::TForm1 Form1(platform);
    Form1.show();
    QApplication::exec();
    return 0;
}
