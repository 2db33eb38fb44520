/*
 * Drives the console through its own widgets and runs the Qt event loop until an expected result
 * shows. The operator steps fill in fields and click buttons, so the console's bound handlers do
 * the work. connectTcp waits through runUntil, while openSerial reads the port state straight
 * after the click.
 */
#include "console_under_test.h"

#include "ui/widgets/button.h"
#include "ui/widgets/combo_box.h"
#include "ui/widgets/label.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTimer>

namespace kestrova::bench {

ConsoleUnderTest::ConsoleUnderTest(const std::string& serialDirectory)
    : console(platform, ui::ConsoleParts{nullptr, serialDirectory, nullptr})
{
}

ConsoleUnderTest::~ConsoleUnderTest()
{
    // Closed first, as an operator would, so nothing outlives the window.
    console.Comm1.setPortOpen(false);
    console.ClientSocket1.setActive(false);
}

bool ConsoleUnderTest::connectTcp(const std::string& host, int port, int timeoutMs)
{
    Form1.Edit2->setText(QString::fromStdString(host));
    Form1.Edit1->setText(QString::number(port));
    Form1.BitBtn3->click();
    // The button's caption is the sign of a connection, so changing that text in the console would
    // make this time out.
    return runUntil([this] { return Form1.BitBtn3->text() == QStringLiteral("close TCP"); }, timeoutMs);
}

bool ConsoleUnderTest::openSerial(int comIndex)
{
    Form1.ComboBox2->setCurrentIndex(comIndex);
    Form1.BitBtn2->click();
    return console.Comm1.PortOpen();
}

QString ConsoleUnderTest::status() const { return Form1.Label1->text(); }

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    // Wakes the loop at the deadline even when nothing else happens.
    QTimer guard;
    guard.setTimerType(Qt::PreciseTimer);
    guard.setSingleShot(true);
    guard.start(timeoutMs);
    // The condition is tested before the deadline, so one that already holds returns true without
    // processing events, even with a time-out of 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void runFor(int ms)
{
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    // The extra millisecond lets the inner deadline pass first: for 300 ms the guard wakes the
    // loop at about 301, when done() already holds.
    runUntil([&] { return deadline.hasExpired(); }, ms + 1);
}

}  // namespace kestrova::bench
