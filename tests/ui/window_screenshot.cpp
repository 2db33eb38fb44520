// Saves a picture of the operator's window as first shown, for the README and
// for comparing the window with its drawing by eye. Run it on a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/kestrova_window_screenshot docs/window.png
// An optional second argument brings another page to the front first (0..2);
// an optional third is a TCP port: board-sim is started on 127.0.0.1 at that
// port, the window connects to it and reads the state. Each further argument
// is a line typed into board-sim, followed by another Read State, e.g. the
// README's walkthrough:
//   ... kestrova_window_screenshot docs/read-state.png 2 20108 "in 0 on"
#include "platform/qt/qt_platform.h"
#include "testing/board_sim_process.h"
#include "ui/console.h"
#include "ui/widgets/button.h"
#include "ui/widgets/label.h"
#include "ui/widgets/page_control.h"

#include <QLineEdit>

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
    kestrova::ui::Console console(platform);
    kestrova::ui::TForm1& form = console.Form1;
    if (argc > 2) form.PageControl1->setCurrentIndex(QString::fromLocal8Bit(argv[2]).toInt());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;

    kestrova::testing::BoardSimProcess board;
    if (argc > 3) {
        if (!board.start({QStringLiteral("--port"), QString::fromLocal8Bit(argv[3])})) {
            std::fprintf(stderr, "%s\n", qPrintable(board.error()));
            return 1;
        }
        form.Edit2->setText(QStringLiteral("127.0.0.1"));  // loopback only
        form.Edit1->setText(QString::fromLocal8Bit(argv[3]));
        form.BitBtn3->click();
        if (!QTest::qWaitFor([&] { return form.BitBtn3->text() == QLatin1String("close TCP"); })) return 1;
        const auto readState = [&] {
            form.Label1->setText(QString());  // so that this read's "Read ok!" is told from the last one's
            form.Button7->click();
            return QTest::qWaitFor([&] { return form.Label1->text() == QLatin1String("Read ok!"); });
        };
        if (!readState()) return 1;
        for (int i = 4; i < argc; ++i)
            if (!board.command(QByteArray(argv[i])) || !readState()) return 1;
    }
    QTest::qWait(200);

    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
