// Saves a picture of the operator's window as first shown, for the README and
// for comparing the window with its drawing by eye. Run it on a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/kestrova_window_screenshot docs/window.png
// An optional second argument brings another page to the front first (0..2).
#include "platform/qt/qt_platform.h"
#include "platform/qt/widgets/page_control.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QPixmap>
#include <QStyleFactory>
#include <QTest>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.png [page]\n", argv[0]);
        return 2;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    kestrova::platform::QtPlatform platform;
    kestrova::ui::TForm1 form(platform);
    if (argc > 2) form.PageControl1->setCurrentIndex(QString::fromLocal8Bit(argv[2]).toInt());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    QTest::qWait(200);

    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
