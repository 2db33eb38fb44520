// A random operator: the console's real window (message boxes, file dialog
// and all) on real links to board-sim, driven by seeded random clicks, keys,
// typing, page changes, log menu actions (Save log as… into a temporary
// folder), answers to message boxes and board-sim's fault switches, for a
// bounded time. It fails on a crash or a sanitizer report (the process ends),
// on an event loop that stops turning, and on a console that uses the CPU
// once nothing happens. Every failure names the seed and the step; the same
// seed replays the same operator.
//
// KESTROVA_RANDOM_SEED: the seed (a fixed one when unset);
// KESTROVA_RANDOM_SECONDS: how long it runs (90 s under AddressSanitizer,
// 10 s otherwise).
#include "testing/board_sim_process.h"
#include "testing/console_rig.h"
#include "testing/event_loop_waits.h"
#include "testing/modal_answers.h"
#include "testing/process_meter.h"

#include "ui/log_menu.h"
#include "ui/widgets/page_control.h"
#include "ui/widgets/spin_edit.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

constexpr quint32 kFixedSeed = 20261216;
// The longest the event loop may go without a turn: far above any handler's
// work, even under AddressSanitizer on a loaded machine.
constexpr qint64 kMostLoopGapMs = 5000;
// Idle: what the console may use of one CPU once nothing happens, the serial
// poll of an open port included.
constexpr double kMostIdleCpuShare = 0.10;

const QList<QByteArray> kFaults{"no-reply on", "status 81", "status 83", "garbage 5", "text-line ERR",
                                "flood 40",    "split 3",   "delay 150", "twice on",  "close-after 1"};

int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok ? value : fallback;
}

// HOME in the temporary folder, so the save dialog offers a name there.
class HomeIn {
public:
    explicit HomeIn(const QString& folder) : before_(qgetenv("HOME")) { qputenv("HOME", folder.toLocal8Bit()); }
    ~HomeIn() { qputenv("HOME", before_); }
    HomeIn(const HomeIn&) = delete;
    HomeIn& operator=(const HomeIn&) = delete;

private:
    QByteArray before_;
};

class RandomOperator {
public:
    RandomOperator(QtConsole& rig, BoardSimProcess& board, ModalAnswers& answers, const QString& saveFolder,
                   quint32 seed)
        : rig_(rig), form_(rig.form), board_(board), answers_(answers), saveFolder_(saveFolder), random_(seed)
    {
        answers_.boxKey = [this] {
            static const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_Enter};
            return keys[random_.bounded(4)];
        };
        for (QAbstractButton* b : form_.findChildren<QAbstractButton*>())
            if (b != form_.BitBtn1) buttons_ << b;  // "Exit" would end the run
    }

    // One random act of the operator; what it was, for the failure message.
    QString step()
    {
        switch (random_.bounded(10)) {
        case 0:
        case 1:
        case 2: return clickButton();
        case 3: return pressKey();
        case 4: return typeNumber();
        case 5: return turnPage();
        case 6: return pickFromLists();
        case 7: return logMenu();
        case 8: return boardFault();
        default: return QStringLiteral("wait");
        }
    }

private:
    template <typename T>
    T pick(const QList<T>& from)
    {
        return from.at(random_.bounded(static_cast<int>(from.size())));
    }

    void bringToFront(QWidget* control)
    {
        for (QWidget* w = control; w; w = w->parentWidget())
            if (auto* sheet = qobject_cast<widgets::TTabSheet*>(w)) form_.PageControl1->setActivePage(sheet);
    }

    QString clickButton()
    {
        QAbstractButton* button = pick(buttons_);
        bringToFront(button);
        if (!button->isVisible() || !button->isEnabled()) return "skip " + button->objectName();
        if (random_.bounded(2))
            QTest::mouseClick(button, Qt::LeftButton);
        else {
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, random_.bounded(2) ? Qt::Key_Return : Qt::Key_Space);
        }
        return "click " + button->objectName();
    }

    QString pressKey()
    {
        static const Qt::Key keys[] = {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Space, Qt::Key_Return, Qt::Key_Up,
                                       Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_1, Qt::Key_Escape};
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == form_.Edit2 || focus == form_.Edit1) focus = form_.ListBox1;
        const Qt::Key key = keys[random_.bounded(10)];
        QTest::keyClick(focus, key);
        return QStringLiteral("key %1 on %2").arg(int(key)).arg(focus->objectName());
    }

    QString typeNumber()
    {
        const QList<widgets::TSpinEdit*> boxes{form_.SpinEdit4, form_.SpinEdit1, form_.sp};
        widgets::TSpinEdit* box = pick(boxes);
        bringToFront(box);
        box->setFocus(Qt::TabFocusReason);
        box->selectAll();
        // Mostly the board's own ID and sensible time-outs, now and then anything.
        const int value = box == form_.SpinEdit1 ? 100 + random_.bounded(400)
                          : random_.bounded(4) ? 1
                                               : random_.bounded(300) - 20;
        QTest::keyClicks(box, QString::number(value));
        return QStringLiteral("type %1 into %2").arg(value).arg(box->objectName());
    }

    QString turnPage()
    {
        const int page = random_.bounded(form_.PageControl1->count());
        form_.PageControl1->setCurrentIndex(page);
        return QStringLiteral("page %1").arg(page);
    }

    QString pickFromLists()
    {
        QComboBox* list = pick(QList<QComboBox*>{form_.ComboBox2, form_.ComboBox3, form_.ComboBox1});
        bringToFront(list);
        // COM5 is board-sim's; the rest are absent here.
        const int index = list == form_.ComboBox2 && random_.bounded(3) ? kCom5 : random_.bounded(list->count());
        list->setCurrentIndex(index);
        return QStringLiteral("pick %1 in %2").arg(index).arg(list->objectName());
    }

    QString logMenu()
    {
        ui::LogMenu& menu = *form_.ListBox1Menu;
        form_.ListBox1->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form_.ListBox1, random_.bounded(2) ? Qt::Key_Menu : Qt::Key_F10,
                        random_.bounded(2) ? Qt::NoModifier : Qt::ShiftModifier);
        QMenu* shown = menu.openMenu();
        if (!shown) return QStringLiteral("log menu did not open");
        QAction* action = pick(QList<QAction*>{menu.copyAction, menu.copyAllAction, menu.saveAction,
                                               menu.saveAction, menu.clearAction});
        if (!action->isEnabled() || random_.bounded(8) == 0) {
            QTest::keyClick(shown, Qt::Key_Escape);
            return QStringLiteral("log menu closed");
        }
        if (action == menu.saveAction)
            answers_.saveAs(random_.bounded(3) ? QDir(saveFolder_).filePath(QStringLiteral("log-%1.log").arg(++saves_))
                                               : QString());
        if (random_.bounded(2))
            QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(action).center());
        else {
            shown->setActiveAction(action);
            QTest::keyClick(shown, Qt::Key_Return);
        }
        return "log menu " + action->text();
    }

    QString boardFault()
    {
        const QByteArray fault = random_.bounded(3) ? QByteArray("clear") : pick(kFaults);
        board_.type(fault + '\n');
        return "board-sim " + QString::fromLatin1(fault);
    }

    QtConsole& rig_;
    ui::TForm1& form_;
    BoardSimProcess& board_;
    ModalAnswers& answers_;
    QString saveFolder_;
    QRandomGenerator random_;
    QList<QAbstractButton*> buttons_;
    int saves_ = 0;
};

}  // namespace

class RandomOperatorTests : public QObject {
    Q_OBJECT
private slots:
    void theConsoleOutlastsARandomOperator();
};

void RandomOperatorTests::theConsoleOutlastsARandomOperator()
{
    const quint32 seed = static_cast<quint32>(envNumber("KESTROVA_RANDOM_SEED", int(kFixedSeed)));
    const int seconds = envNumber("KESTROVA_RANDOM_SECONDS", underAddressSanitizer() ? 90 : 10);
    qInfo("random operator: seed %u, %d s (replay: KESTROVA_RANDOM_SEED=%u)", seed, seconds, seed);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const HomeIn home(folder.path());
    const QString devices = folder.filePath(QStringLiteral("dev"));
    const QString saves = folder.filePath(QStringLiteral("saved"));
    QVERIFY(QDir().mkpath(devices) && QDir().mkpath(saves));
    BoardSimProcess board(devices, {"--seed", QString::number(seed)});
    QVERIFY2(board.ready(), qPrintable(board.error()));

    QtConsole rig(devices.toStdString());
    rig.form.Edit2->setText(QStringLiteral("127.0.0.1"));  // loopback only, whatever else is typed
    rig.form.Edit1->setText(QString::number(board.port()));
    rig.form.show();
    rig.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.form));

    ModalAnswers answers;
    answers.closeMessageBoxes();
    RandomOperator op(rig, board, answers, saves, seed);
    EventLoopWatch watch;
    QElapsedTimer clock;
    clock.start();
    int steps = 0;
    QString last;
    QRandomGenerator pauses(seed ^ 0x5a5a5a5au);
    while (clock.elapsed() < seconds * 1000LL) {
        last = op.step();
        ++steps;
        runFor(static_cast<int>(pauses.bounded(40)));
        QVERIFY2(rig.form.isVisible(), qPrintable(QStringLiteral("seed %1, step %2 (%3): the window is gone")
                                                      .arg(seed).arg(steps).arg(last)));
        QVERIFY2(watch.maxGapMs() < kMostLoopGapMs,
                 qPrintable(QStringLiteral("seed %1, step %2 (%3): the event loop stood still for %4 ms")
                                .arg(seed).arg(steps).arg(last).arg(watch.maxGapMs())));
        QVERIFY2(QDir(QDir::currentPath()).entryList({"kestrova-*.log"}).isEmpty(),
                 qPrintable(QStringLiteral("seed %1, step %2: a log saved into the working folder").arg(seed).arg(steps)));
    }
    // Whatever is still open is answered, and then nothing happens.
    board.type("clear\n");
    waitUntil([] { return QApplication::activeModalWidget() == nullptr && !QApplication::activePopupWidget(); },
              5000);
    runFor(1500);  // replies and time-outs still under way
    const double cpuBefore = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    runFor(3000);
    const double share = (cpuSeconds() - cpuBefore) / (double(idle.elapsed()) / 1000.0);
    qInfo("random operator: %d steps, %d file dialogs and %d message boxes answered, idle CPU %.1f %%", steps,
          answers.dialogsAnswered, answers.boxesAnswered, share * 100);
    QVERIFY2(share < kMostIdleCpuShare,
             qPrintable(QStringLiteral("seed %1: %2 % of a CPU used while nothing happens").arg(seed).arg(share * 100)));
    QVERIFY2(answers.boxesAnswered + answers.dialogsAnswered > 0,
             qPrintable(QStringLiteral("seed %1: no modal window ever came up").arg(seed)));
}

QTEST_MAIN(RandomOperatorTests)
#include "tst_random_operator.moc"
