// The program: the application object, the one window with its links, the
// message loop.
#include "platform/qt/qt_client_socket.h"
#include "platform/qt/qt_platform.h"
#include "platform/serial/system_serial.h"
#include "ui/main_window.h"
#include "ui/window_links.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // One look on every desktop, and one that honours the palette colours the
    // window gives its buttons and status line.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    kestrova::platform::QtPlatform platform;
    const auto serialPorts = kestrova::platform::createSystemSerialDeviceLayer();
    kestrova::platform::QtClientSocket ClientSocket1(platform);
    kestrova::ui::TForm1 Form1(platform);
    kestrova::ui::WindowLinks links(Form1, *serialPorts, ClientSocket1);
    Form1.setPortListTooltips(kestrova::platform::serialDevicePathFor);

    Form1.show();
    QApplication::exec();
    return 0;
}
