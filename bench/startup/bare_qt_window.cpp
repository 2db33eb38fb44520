// The floor for the console's start-up: a bare Qt window, the least a Qt
// Widgets program does before its window maps (the application object, one
// empty top-level widget, the message loop). With --text the window also shows
// one line in the desktop's default face: what showing any text adds (starting
// fontconfig, Qt's font list, one face). With --size WxH it has that size, so
// its drawing surface (width × height × 4 bytes, shared with the X server)
// weighs what the console's does. run_bench.py times these beside `kestrova`
// with kestrova-mapwatch, round by round.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0;
        if (std::strcmp(argv[i], "--text") == 0)
            (new QLabel(QStringLiteral("Bare Qt window"), &window))->move(8, 8);
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
                 std::sscanf(argv[++i], "%dx%d", &width, &height) == 2)
            window.resize(width, height);
        else {
            std::fprintf(stderr, "usage: %s [--text] [--size WxH]\n", argv[0]);
            return 2;
        }
    }
    window.show();
    return QApplication::exec();
}
