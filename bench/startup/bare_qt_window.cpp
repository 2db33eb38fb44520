// The floor for the console's start-up: a bare Qt window, the least a Qt
// Widgets program does before its window maps (the application object, one
// empty top-level widget, the message loop). With --text the window also shows
// one line in the desktop's default face: what showing any text adds (starting
// fontconfig, Qt's font list, one face). run_bench.py times both beside
// `kestrova` with kestrova-mapwatch, round by round.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("Bare Qt window"), &window))->move(8, 8);
    window.show();
    return QApplication::exec();
}
