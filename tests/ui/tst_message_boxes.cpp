// The boxes the console shows on the Qt platform: the window's own notices and
// the standard error box, each captioned with the application title taken
// from the executable's name. The test runs as "/opt/KESTROVA.exe".
#include "platform/app_title.h"
#include "testing/console_rig.h"
#include "ui/widgets/button.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <vector>

using namespace kestrova;

namespace {

constexpr char kRunAs[] = "/opt/KESTROVA.exe";

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs the step while watching for modal message boxes; each one is written
// down and closed with its OK button as soon as it shows.
std::vector<SeenBox> boxesShownBy(const std::function<void()>& step)
{
    std::vector<SeenBox> seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen.push_back({box->windowTitle(), box->text(), box->icon()});
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start(10);
    step();
    return seen;
}


}  // namespace

class MessageBoxTests : public QObject {
    Q_OBJECT
private slots:
    void titleIsTheExecutablesNameUpToItsFirstDot_data();
    void titleIsTheExecutablesNameUpToItsFirstDot();
    void everyBoxIsCaptionedWithTheApplicationTitle_data();
    void everyBoxIsCaptionedWithTheApplicationTitle();
};

void MessageBoxTests::titleIsTheExecutablesNameUpToItsFirstDot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("upper case, one extension") << "/opt/KESTROVA.exe" << "Kestrova";
    QTest::newRow("Windows path") << "C:\\Tools\\KESTROVA.EXE" << "Kestrova";
    QTest::newRow("first character kept as it is") << "/usr/bin/kestrova" << "kestrova";
    QTest::newRow("cut at the first dot") << "./Relay.Console.bin" << "Relay";
    QTest::newRow("no directory") << "kestrova-CLI" << "kestrova-cli";
}

void MessageBoxTests::titleIsTheExecutablesNameUpToItsFirstDot()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(QString::fromStdString(platform::applicationTitleFromPath(path.toStdString())), title);
}

void MessageBoxTests::everyBoxIsCaptionedWithTheApplicationTitle_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("Please connect first!") << 0 << "Please connect first!" << int(QMessageBox::NoIcon);
    QTest::newRow("Can not connect this IP") << 1 << "Can not connect this IP" << int(QMessageBox::NoIcon);
    QTest::newRow("the standard error box") << 2 << "send failed." << int(QMessageBox::Critical);
}

void MessageBoxTests::everyBoxIsCaptionedWithTheApplicationTitle()
{
    QFETCH(int, source);
    QFETCH(QString, text);
    QFETCH(int, icon);

    testing::QtConsole c{testing::scripted};
    QCOMPARE(QCoreApplication::arguments().value(0), QString::fromLatin1(kRunAs));
    const auto seen = boxesShownBy([&] {
        switch (source) {
        case 0: c.form.Button7->click(); break;  // no link is up
        case 1:
            c.form.Edit2->setText(QStringLiteral("127.0.0.1"));
            c.form.BitBtn3->click();
            c.scriptedSocket->failWith(platform::eeConnect);
            break;
        default:
            c.form.Edit2->setText(QStringLiteral("127.0.0.1"));
            c.form.BitBtn3->click();
            c.scriptedSocket->acceptConnection();
            c.scriptedSocket->throwOnSend = "send failed";
            c.form.Button7->click();
            break;
        }
    });

    QCOMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0].title, QStringLiteral("Kestrova"));
    QCOMPARE(seen[0].text, text);
    QCOMPARE(int(seen[0].icon), icon);
}

// Runs under the name the title is taken from, whatever the file is called.
int main(int argc, char* argv[])
{
    std::vector<char*> args(argv, argv + argc);
    char runAs[sizeof kRunAs];
    std::copy(std::begin(kRunAs), std::end(kRunAs), runAs);
    args[0] = runAs;
    QApplication app(argc, args.data());
    MessageBoxTests tests;
    return QTest::qExec(&tests, argc, args.data());
}

#include "tst_message_boxes.moc"
