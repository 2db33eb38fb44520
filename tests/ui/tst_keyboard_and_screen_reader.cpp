// The window as the keyboard and assistive tools reach it: where Tab stops,
// what is announced, what the log tells a screen reader and what each serial
// port's tooltip says when the list opens.
#include "window_fixture.h"

#include "ui/log_menu.h"
#include "ui/port_tooltip.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"
#include "ui/widgets/list_box.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <unistd.h>

using namespace kestrova;
using kestrova::test::WindowFixture;

namespace {

// The control the operator sees at the middle of the widget: itself or one of
// its parts, unless something lies over it.
bool isUncovered(ui::TForm1& form, QWidget* w)
{
    QWidget* hit = form.childAt(w->mapTo(&form, w->rect().center()));
    return hit == w || w->isAncestorOf(hit);
}

}  // namespace

class KeyboardAndScreenReaderTests : public QObject {
    Q_OBJECT

private slots:
    void tabStopsOnlyOnWhatIsSeen();
    void coveredControlsAreNotAnnounced();
    void everyButtonOfTheWindowAnswersEnter();
    void logTellsAScreenReaderEachLine();
    void portTooltipsTellTheStateWhenTheListOpens_data();
    void portTooltipsTellTheStateWhenTheListOpens();
};

void KeyboardAndScreenReaderTests::tabStopsOnlyOnWhatIsSeen()
{
    WindowFixture f;
    QVERIFY(f.show());
    ui::TForm1& form = *f.form;
    form.BitBtn3->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), form.BitBtn3);

    QList<QWidget*> stops;
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* stop = QApplication::focusWidget();
        QVERIFY(stop);
        if (stop == form.BitBtn3) break;
        QVERIFY2(!stops.contains(stop), qPrintable(stop->objectName()));
        stops << stop;
        QVERIFY2(stop->isVisible(), qPrintable(stop->objectName()));
        QVERIFY2(stop->isEnabled(), qPrintable(stop->objectName()));
        QVERIFY2(isUncovered(form, stop), qPrintable(stop->objectName()));
    }
    QCOMPARE(QApplication::focusWidget(), form.BitBtn3);  // the walk came round
    // Every control the operator works with is on the way.
    for (QWidget* w : QList<QWidget*>{form.Edit1, form.Edit2, form.BitBtn2, form.SpinEdit4, form.sp, form.Button1,
                                      form.BitBtn1, form.SpinEdit1, form.ListBox1})
        QVERIFY2(stops.contains(w) || stops.contains(w->focusProxy()), qPrintable(w->objectName()));
}

// Enter and Space on a focused button are the button kinds' own (tested with
// the widgets); here every push button of the window is one of them.
void KeyboardAndScreenReaderTests::everyButtonOfTheWindowAnswersEnter()
{
    WindowFixture f;
    const auto buttons = f.form->findChildren<QPushButton*>();
    QVERIFY(buttons.size() >= 10);
    for (QPushButton* button : buttons) {
        QVERIFY2(qobject_cast<widgets::TButton*>(button), qPrintable(button->objectName()));
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }
}

void KeyboardAndScreenReaderTests::coveredControlsAreNotAnnounced()
{
    WindowFixture f;
    QVERIFY(f.show());
    ui::TForm1& form = *f.form;
    for (QWidget* w : QList<QWidget*>{form.Button25, form.Button2, form.Label11}) {
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));  // still in the window, as defined
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        QVERIFY2(a->state().invisible && a->state().offscreen, qPrintable(w->objectName()));
        QVERIFY(!a->state().focusable);
    }
    // What lies beside them is announced as before.
    for (QWidget* w : QList<QWidget*>{form.Button1, form.Label2, form.Edit1}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY2(!a->state().invisible, qPrintable(w->objectName()));
    }
}

void KeyboardAndScreenReaderTests::logTellsAScreenReaderEachLine()
{
    QAccessible::setActive(true);
    WindowFixture f;
    QVERIFY(f.show());
    const int lines = 2000;  // more than the lines kept at a time
    for (int i = 0; i < lines; ++i) f.form->addLogLine("68 01 A7 " + std::to_string(i), protocol::LogKind::Sent);
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(f.form->ListBox1);
    QCOMPARE(log->role(), QAccessible::List);
    QCOMPARE(log->childCount(), lines);
    for (int row : {0, 1, 999, lines - 1}) {
        QAccessibleInterface* line = log->child(row);
        QVERIFY(line);
        QCOMPARE(line->role(), QAccessible::ListItem);
        QCOMPARE(line->text(QAccessible::Name), QStringLiteral("68 01 A7 %1").arg(row));
        QCOMPARE(log->indexOfChild(line), row);
        QCOMPARE(line->parent(), log);
        QCOMPARE(line->state().selected, row == lines - 1);  // the newest line is the selected one
        QCOMPARE(line->state().offscreen, row != lines - 1 && row < lines - 8);
    }
    f.form->ListBox1Menu->clear();
    QCOMPARE(log->childCount(), 0);
    QVERIFY(!log->child(0));
    QAccessible::setActive(false);
}

void KeyboardAndScreenReaderTests::portTooltipsTellTheStateWhenTheListOpens_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("says");
    const QString path = QStringLiteral("<dir>/ttyS4");
    QTest::newRow("present") << "present" << QStringLiteral("COM5 — %1: present").arg(path);
    QTest::newRow("absent") << "absent" << QStringLiteral("COM5 — %1: absent").arg(path);
    QTest::newRow("not accessible") << "chmod 000"
                                    << QStringLiteral("COM5 — %1: not accessible to you: join the dialout group "
                                                      "(sudo usermod -aG dialout $USER, then log in again)")
                                           .arg(path);
}

void KeyboardAndScreenReaderTests::portTooltipsTellTheStateWhenTheListOpens()
{
    QFETCH(QString, state);
    QFETCH(QString, says);
    // Root opens any device whatever its mode: there the row has no truth to tell.
    if (state == QLatin1String("chmod 000") && geteuid() == 0) QSKIP("root may open any device");
    QTemporaryDir dir;
    const QString device = dir.filePath(QStringLiteral("ttyS4"));
    WindowFixture f;
    f.form->setPortListTooltips([&](int com) { return com == 5 ? device.toStdString() : std::string(); });
    QCOMPARE(f.form->ComboBox2->itemData(4, Qt::ToolTipRole).toString().endsWith(QStringLiteral(": absent")), true);
    QVERIFY(f.form->ComboBox2->itemData(0, Qt::ToolTipRole).toString().isEmpty());

    // The device changes after start; the tooltip follows when the list opens.
    if (state != QLatin1String("absent")) {
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (state == QLatin1String("chmod 000")) QVERIFY(file.setPermissions({}));
    }
    f.form->ComboBox2->showPopup();
    QCOMPARE(f.form->ComboBox2->itemData(4, Qt::ToolTipRole).toString(),
             QString(says).replace(QStringLiteral("<dir>"), dir.path()));
    QCOMPARE(f.form->ComboBox2->itemData(4, Qt::UserRole).toString(), device);
    f.form->ComboBox2->hidePopup();
}

QTEST_MAIN(KeyboardAndScreenReaderTests)
#include "tst_keyboard_and_screen_reader.moc"
